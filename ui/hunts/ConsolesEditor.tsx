// The "Consoles and hunts" part of the settings screen: each console's name, hotkey and hunt, a way
// to its watch setup, and adding and removing consoles. Every change stores the whole list at once.
//
// Consoles are addressed by their place in the list, not by id: a hand-edited settings file can
// hold two consoles with the same id, and each must still be edited on its own.
import { useEffect, useState } from 'react';
import { classNames, inputClass, linkButtonClass, secondaryButtonClass } from '../base/styles';
import { useAppState } from './appState';
import {
  checkInputHotkey,
  inputHotkeyKey,
  inputTexts,
  mostInputs,
  watchSourceName,
  type Input,
} from '../model/consoles';
import { acceleratorFromEvent, type Hotkeys } from '../model/hotkeys';
import type { Hunt } from '../model/huntRecords';
import type { WatchSettings } from '../model/watchSettings';
import { KeyButton, useCaptureKeys, useCaptureSlot } from './keyCapture';

type WatchSource = Pick<WatchSettings, 'kind' | 'source' | 'label'>;

/** The label of the window a console's watch follows now, or null when it follows none (or is no window watch). */
export type WindowLabelOf = (watch: WatchSource, consoleId: string) => Promise<string | null>;

export interface ConsolesEditorProps {
  /** Opens the watch setup of the console with this id. */
  onAuto: (inputId: string) => void;
  /** Names a window watch by the window it follows now; without it, by the saved label. */
  windowLabelOf?: WindowLabelOf;
}

/** A new console's id: the first 8 characters of a random UUID. */
export function newConsoleId(): string {
  return crypto.randomUUID().slice(0, 8);
}

const longestName = 30;

/** The hotkey a new console gets: the first free one of Alt+1 to Alt+8, or none. */
export function newConsoleHotkey(inputs: readonly Input[], hotkeys: Hotkeys): string | null {
  for (let n = 1; n <= mostInputs; n++) {
    const accelerator = `Alt+Digit${n}`;
    if (checkInputHotkey(inputs, hotkeys, '', accelerator) === null) return accelerator;
  }
  return null;
}

const ownerOf = (index: number) => `console:${index}`;

type ChangeInput = (index: number, patch: Partial<Input>) => void;

/** Setting a console's hotkey by pressing it: which console captures, and the last problem. */
function useConsoleCapture(change: ChangeInput) {
  const { inputs, settings } = useAppState();
  const slot = useCaptureSlot();
  // The last capture problem and the place of the console it belongs to.
  const [problem, setProblem] = useState<{ index: number; text: string } | null>(null);
  const capturing = slot.owner?.startsWith('console:') ? Number(slot.owner.slice('console:'.length)) : null;
  const othersCapture = slot.owner !== null && capturing === null;
  // Another key button of the screen was clicked: like any key button, it clears the last problem.
  useEffect(() => {
    if (othersCapture) setProblem(null);
  }, [othersCapture]);

  useCaptureKeys(capturing !== null, (event) => {
    if (capturing === null) return;
    const stop = () => slot.setOwner(null);
    const editing = inputs[capturing];
    if (!editing || event.code === 'Escape') return stop();
    if (event.code === 'Backspace' || event.code === 'Delete') {
      change(capturing, { hotkey: null });
      return stop();
    }
    const accelerator = acceleratorFromEvent(event);
    if (accelerator === null) return;
    const refused = checkInputHotkey(inputs, settings.hotkeys, editing.id, accelerator);
    if (refused) {
      setProblem({ index: capturing, text: refused });
      return;
    }
    change(capturing, { hotkey: accelerator });
    setProblem(null);
    stop();
  });

  function toggleCapture(index: number) {
    setProblem(null);
    slot.setOwner(capturing === index ? null : ownerOf(index));
  }

  /** Before a console is removed: places after it move up by one; a capture or problem follows its console. */
  function removing(index: number) {
    const shift = (at: number) => (at > index ? at - 1 : at);
    if (capturing !== null) slot.setOwner(capturing === index ? null : ownerOf(shift(capturing)));
    if (problem) setProblem(problem.index === index ? null : { ...problem, index: shift(problem.index) });
  }

  return { capturing, problem, toggleCapture, removing };
}

/**
 * The names of the consoles' watches: a window watch by the label of the window it follows now,
 * asked once the editor shows and whenever the watches change; until then, or when it follows
 * none, by the saved label.
 */
function useWatchNames(inputs: readonly Input[], windowLabelOf: WindowLabelOf | undefined) {
  const [labels, setLabels] = useState<ReadonlyMap<string, string>>(new Map());
  const keyOf = (consoleId: string, { kind, source, label }: WatchSource) =>
    JSON.stringify([consoleId, kind, source, label]);
  const asked = [...new Set(inputs.flatMap((i) => (i.auto ? [keyOf(i.id, i.auto)] : [])))].join('\n');
  useEffect(() => {
    if (!windowLabelOf || asked === '') return;
    let gone = false;
    for (const key of asked.split('\n')) {
      const [consoleId, kind, source, label] = JSON.parse(key) as [string, WatchSource['kind'], string, string | null];
      void windowLabelOf({ kind, source, label }, consoleId).then((now) => {
        if (!gone && now !== null) setLabels((before) => new Map(before).set(key, now));
      });
    }
    return () => {
      gone = true;
    };
  }, [asked, windowLabelOf]);
  return (consoleId: string, watch: WatchSource) => labels.get(keyOf(consoleId, watch)) ?? watchSourceName(watch);
}

export function ConsolesEditor({ onAuto, windowLabelOf }: ConsolesEditorProps) {
  const { inputs, updateInputs, settings, hunts, current, hotkeyProblems } = useAppState();
  const nameOf = useWatchNames(inputs, windowLabelOf);
  const change: ChangeInput = (index, patch) =>
    updateInputs((now) => now.map((input, i) => (i === index ? { ...input, ...patch } : input)));
  const capture = useConsoleCapture(change);
  const { problem } = capture;

  function remove(index: number) {
    capture.removing(index);
    updateInputs((now) => now.filter((_, i) => i !== index));
  }

  function add() {
    const input: Input = {
      id: newConsoleId(),
      name: inputTexts.defaultName(inputs.length + 1),
      huntId: current?.id ?? hunts[0]?.id ?? null,
      hotkey: newConsoleHotkey(inputs, settings.hotkeys),
      auto: null,
    };
    updateInputs((now) => [...now, input]);
  }

  return (
    <div className="consoles-editor">
      <p className="settings-hint">
        One shiny on several consoles? Give each console a hotkey on the same hunt. Several shinies at once? Point each
        at its own hunt.
      </p>
      {inputs.map((input, index) => (
        <ConsoleBlock
          key={`${index}:${input.id}`}
          input={input}
          index={index}
          hunts={hunts}
          capturing={capture.capturing === index}
          problem={problem?.index === index ? problem.text : (hotkeyProblems[inputHotkeyKey(input.id)] ?? null)}
          onChange={(patch) => change(index, patch)}
          onCapture={() => capture.toggleCapture(index)}
          onRemove={() => remove(index)}
          autoSource={input.auto ? nameOf(input.id, input.auto) : null}
          onAuto={() => onAuto(input.id)}
        />
      ))}
      {inputs.length < mostInputs && (
        <button type="button" className={classNames(secondaryButtonClass, 'console-add')} onClick={add}>
          Add a console or hunt
        </button>
      )}
    </div>
  );
}

interface ConsoleBlockProps {
  input: Input;
  index: number;
  hunts: readonly Hunt[];
  capturing: boolean;
  problem: string | null;
  /** What the console's watch looks at, as its button names it; null without a watch. */
  autoSource: string | null;
  onChange: (patch: Partial<Input>) => void;
  onCapture: () => void;
  onRemove: () => void;
  onAuto: () => void;
}

/** One console: its name and hotkey, its hunt, the way to its watch setup, and its problem. */
function ConsoleBlock({ input, index, hunts, capturing, problem, autoSource, onChange, ...on }: ConsoleBlockProps) {
  const huntShown = input.huntId !== null && hunts.some((h) => h.id === input.huntId) ? input.huntId : '';
  return (
    <div className="console-block" role="group" aria-label={input.name}>
      <div className="console-row">
        <input
          className={classNames(inputClass, 'console-name')}
          type="text"
          aria-label="Name"
          maxLength={longestName}
          spellCheck={false}
          autoComplete="off"
          value={input.name}
          onChange={(e) => onChange({ name: e.target.value })}
          onBlur={(e) => {
            if (e.target.value.trim() === '') onChange({ name: inputTexts.defaultName(index + 1) });
          }}
        />
        <KeyButton accelerator={input.hotkey} none="No key" capturing={capturing} onClick={on.onCapture} />
      </div>
      <div className="console-row">
        <select
          className={classNames(inputClass, 'console-hunt')}
          aria-label="Hunt"
          value={huntShown}
          onChange={(e) => onChange({ huntId: e.target.value === '' ? null : e.target.value })}
        >
          <option value="">No hunt</option>
          {hunts.map((hunt) => (
            <option key={hunt.id} value={hunt.id}>
              {`${hunt.label.formName} · ${hunt.label.gameName}`}
            </option>
          ))}
        </select>
        <button type="button" className={classNames(linkButtonClass, 'danger-hover')} onClick={on.onRemove}>
          Remove
        </button>
      </div>
      <AutoCountingButton source={autoSource} onClick={on.onAuto} />
      {problem && <p className="settings-problem">{problem}</p>}
    </div>
  );
}

/**
 * The way to a console's watch setup. A source too long for the line ends in an ellipsis, and the
 * whole label is the button's title.
 */
function AutoCountingButton({ source, onClick }: { source: string | null; onClick: () => void }) {
  const label = source === null ? 'Set up auto counting' : `Auto counting: ${source}`;
  return (
    <button type="button" className={classNames(linkButtonClass, 'console-auto')} title={label} onClick={onClick}>
      {source === null ? (
        label
      ) : (
        <>
          Auto counting: <span className="console-auto-source">{source}</span>
        </>
      )}
    </button>
  );
}
