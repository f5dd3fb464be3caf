// Under the counting screen: changes the current hunt's method name, odds and note, ends it without
// a shiny or deletes it. Its texts are taken once, from the hunt as it was when the editor
// appeared; the counting screen makes a new editor for each hunt.
import { useState, type FormEvent, type ReactNode } from 'react';
import { inputClass, labelClass, linkButtonClass, secondaryButtonClass } from '../base/styles';
import { useAppState } from './appState';
import { limitCodePoints } from './CatchDetails';
import { huntLimits, type Hunt } from '../model/huntRecords';

export interface HuntEditorProps {
  hunt: Hunt;
  /** Called once the hunt was ended or deleted. */
  onGone: () => void;
}

type Mode = 'none' | 'edit' | 'end' | 'delete';

/** The odds rounded to two decimal places, without trailing zeros: 4096 / 3 reads 1365.33. */
export function oddsText(odds: number): string {
  return String(Math.round(odds * 100) / 100);
}

/** The edit form's fields, taken once from the hunt as it was when the editor appeared. */
function useEditFields(hunt: Hunt) {
  const [methodName, setMethodName] = useState(hunt.methodName);
  const [initialOdds] = useState(() => oddsText(hunt.odds));
  const [odds, setOdds] = useState(initialOdds);
  const [note, setNote] = useState(hunt.note ?? '');
  // Untouched odds keep their exact value: the field only shows them rounded.
  const oddsValue = () => (odds === initialOdds ? hunt.odds : odds.trim() === '' ? 0 : Number(odds));
  return { methodName, setMethodName, odds, setOdds, note, setNote, oddsValue };
}

type EditFields = ReturnType<typeof useEditFields>;

export function HuntEditor({ hunt, onGone }: HuntEditorProps) {
  const { editHunt, endHunt, deleteHunt } = useAppState();
  const [mode, setMode] = useState<Mode>('none');
  const fields = useEditFields(hunt);
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  async function run(operation: () => Promise<string | null>, then: () => void) {
    setBusy(true);
    const answer = await operation();
    setBusy(false);
    setMessage(answer);
    if (answer === null) then();
  }

  function save(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    const { methodName, note } = fields;
    void run(
      () => editHunt(hunt.id, methodName, fields.oddsValue(), note === '' ? null : note),
      () => setMode('none'),
    );
  }

  const cancel = (
    <button type="button" className={linkButtonClass} onClick={() => setMode('none')}>
      Cancel
    </button>
  );
  const confirm = { busy, cancel, onGone, run };

  return (
    <section className="hunt-editor">
      {mode === 'none' && <ModeLinks onMode={setMode} />}
      {mode === 'edit' && <EditForm fields={fields} busy={busy} cancel={cancel} onSave={save} />}
      {mode === 'end' && <Confirm {...confirm} kind="end" operation={endHunt} />}
      {mode === 'delete' && <Confirm {...confirm} kind="delete" operation={deleteHunt} />}
      {mode !== 'edit' && hunt.note && <p className="hunt-editor-note-text">{hunt.note}</p>}
      {message !== null && <p className="screen-problem">{message}</p>}
    </section>
  );
}

function ModeLinks({ onMode }: { onMode: (mode: Mode) => void }) {
  return (
    <div className="hunt-editor-links">
      <button type="button" className={linkButtonClass} onClick={() => onMode('edit')}>
        Edit
      </button>
      <button type="button" className={linkButtonClass} onClick={() => onMode('end')}>
        End hunt
      </button>
      <button type="button" className={`${linkButtonClass} is-destructive`} onClick={() => onMode('delete')}>
        Delete
      </button>
    </div>
  );
}

interface EditFormProps {
  fields: EditFields;
  busy: boolean;
  cancel: ReactNode;
  onSave: (e: FormEvent) => void;
}

function EditForm({ fields, busy, cancel, onSave }: EditFormProps) {
  return (
    <form className="hunt-editor-form" onSubmit={onSave}>
      <label className={labelClass} htmlFor="hunt-method">
        Method
      </label>
      <input
        id="hunt-method"
        className={inputClass}
        type="text"
        maxLength={80}
        autoComplete="off"
        value={fields.methodName}
        onChange={(e) => fields.setMethodName(e.target.value)}
      />
      <label className={labelClass} htmlFor="hunt-odds">
        Odds
      </label>
      <div className="odds-field">
        <span className="odds-field-prefix">1 in</span>
        <input
          id="hunt-odds"
          className={inputClass}
          type="number"
          inputMode="decimal"
          min={huntLimits.oddsMin}
          max={huntLimits.oddsMax}
          step="any"
          value={fields.odds}
          onChange={(e) => fields.setOdds(e.target.value)}
        />
      </div>
      <textarea
        className={`${inputClass} hunt-editor-note`}
        rows={2}
        placeholder="Note"
        aria-label="Note"
        value={fields.note}
        // Counted in characters, not in the web view's UTF-16 units: 500 emoji fit.
        onChange={(e) => fields.setNote(limitCodePoints(e.target.value, huntLimits.noteMax))}
      />
      <div className="hunt-editor-actions">
        <button type="submit" className={secondaryButtonClass} disabled={busy}>
          Save
        </button>
        {cancel}
      </div>
    </form>
  );
}

const confirmations = {
  end: {
    question: 'End this hunt without a shiny? You can resume it later.',
    button: 'End hunt',
    className: secondaryButtonClass,
  },
  delete: {
    question: "Delete this hunt and its count? This can't be undone.",
    button: 'Delete',
    className: `${secondaryButtonClass} is-danger`,
  },
} as const;

interface ConfirmProps {
  kind: keyof typeof confirmations;
  operation: () => Promise<string | null>;
  busy: boolean;
  cancel: ReactNode;
  onGone: () => void;
  run: (operation: () => Promise<string | null>, then: () => void) => Promise<void>;
}

/** The question before ending or deleting the hunt. */
function Confirm({ kind, operation, busy, cancel, onGone, run }: ConfirmProps) {
  const { question, button, className } = confirmations[kind];
  return (
    <div className="hunt-editor-confirm">
      <p>{question}</p>
      <div className="hunt-editor-actions">
        <button type="button" className={className} disabled={busy} onClick={() => void run(operation, onGone)}>
          {button}
        </button>
        {cancel}
      </div>
    </div>
  );
}
