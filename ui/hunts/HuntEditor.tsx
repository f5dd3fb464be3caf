// Under the counting screen: changes the current hunt's method name, odds and note, ends it without
// a shiny or deletes it. Its texts are taken once, from the hunt as it was when the editor
// appeared; the counting screen makes a new editor for each hunt.
import { useState, type FormEvent } from 'react';
import { inputClass, labelClass, linkButtonClass, secondaryButtonClass } from '../base/styles';
import { useAppState } from './appState';
import { limitCodePoints } from './CatchDetails';
import { huntLimits, type Hunt } from './huntRecords';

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

export function HuntEditor({ hunt, onGone }: HuntEditorProps) {
  const { editHunt, endHunt, deleteHunt } = useAppState();
  const [mode, setMode] = useState<Mode>('none');
  const [methodName, setMethodName] = useState(hunt.methodName);
  const [initialOdds] = useState(() => oddsText(hunt.odds));
  const [odds, setOdds] = useState(initialOdds);
  const [note, setNote] = useState(hunt.note ?? '');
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
    // Untouched odds keep their exact value: the field only shows them rounded.
    const value = odds === initialOdds ? hunt.odds : odds.trim() === '' ? 0 : Number(odds);
    void run(
      () => editHunt(hunt.id, methodName, value, note === '' ? null : note),
      () => setMode('none'),
    );
  }

  const cancel = (
    <button type="button" className={linkButtonClass} onClick={() => setMode('none')}>
      Cancel
    </button>
  );

  return (
    <section className="hunt-editor">
      {mode === 'none' && (
        <div className="hunt-editor-links">
          <button type="button" className={linkButtonClass} onClick={() => setMode('edit')}>
            Edit
          </button>
          <button type="button" className={linkButtonClass} onClick={() => setMode('end')}>
            End hunt
          </button>
          <button type="button" className={`${linkButtonClass} is-destructive`} onClick={() => setMode('delete')}>
            Delete
          </button>
        </div>
      )}
      {mode === 'edit' && (
        <form className="hunt-editor-form" onSubmit={save}>
          <label className={labelClass} htmlFor="hunt-method">
            Method
          </label>
          <input
            id="hunt-method"
            className={inputClass}
            type="text"
            maxLength={80}
            autoComplete="off"
            value={methodName}
            onChange={(e) => setMethodName(e.target.value)}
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
              value={odds}
              onChange={(e) => setOdds(e.target.value)}
            />
          </div>
          <textarea
            className={`${inputClass} hunt-editor-note`}
            rows={2}
            placeholder="Note"
            aria-label="Note"
            value={note}
            // Counted in characters, not in the web view's UTF-16 units: 500 emoji fit.
            onChange={(e) => setNote(limitCodePoints(e.target.value, huntLimits.noteMax))}
          />
          <div className="hunt-editor-actions">
            <button type="submit" className={secondaryButtonClass} disabled={busy}>
              Save
            </button>
            {cancel}
          </div>
        </form>
      )}
      {mode === 'end' && (
        <div className="hunt-editor-confirm">
          <p>End this hunt without a shiny? You can resume it later.</p>
          <div className="hunt-editor-actions">
            <button
              type="button"
              className={secondaryButtonClass}
              disabled={busy}
              onClick={() => void run(endHunt, onGone)}
            >
              End hunt
            </button>
            {cancel}
          </div>
        </div>
      )}
      {mode === 'delete' && (
        <div className="hunt-editor-confirm">
          <p>Delete this hunt and its count? This can't be undone.</p>
          <div className="hunt-editor-actions">
            <button
              type="button"
              className={`${secondaryButtonClass} is-danger`}
              disabled={busy}
              onClick={() => void run(deleteHunt, onGone)}
            >
              Delete
            </button>
            {cancel}
          </div>
        </div>
      )}
      {mode !== 'edit' && hunt.note && <p className="hunt-editor-note-text">{hunt.note}</p>}
      {message !== null && <p className="screen-problem">{message}</p>}
    </section>
  );
}
