// How the consoles of the current hunt count by themselves, under the counting screen's count
// button: the auto-counting switch, the undo of the last automatic count, and one status line per
// watching console with its match meter. Without any watch on the hunt it invites the user to set
// one up instead.
import { useEffect, useRef, useState } from 'react';
import type { SharedClock } from '../../base/sharedClock';
import { MatchMeter, meterLook } from '../../base/MatchMeter';
import { usePageShown } from '../../base/pageShown';
import { classNames, linkButtonClass } from '../../base/styles';
import { useAppState } from '../../hunts/appState';
import type { AutoStatus } from '../../model/autoEngine';
import { inputForHunt, inputTexts, type Input } from '../../model/consoles';
import type { AutoCountingProps } from '../../hunts/CounterScreen';
import { speciesTable } from '../text/speciesTable';
import type { WatchSettings } from '../../model/watchSettings';

/** The counting screen hands the panel its hunt and where to open a console's setup or show a message. */
export type AutoCountingPanelProps = AutoCountingProps;

export const autoCountingTexts = {
  switch: 'Auto counting',
  undo: 'Undo last auto count',
  pause: 'Pause',
  resume: 'Resume',
  setUp: 'Set up',
  invite: 'Let the app count each encounter from OBS or a window.',
  countAutomatically: 'Count automatically',
  paused: 'paused',
  starting: 'starting…',
  matching: 'matching',
  reading: 'reading the screen',
  watching: 'watching',
  notCounting: 'not counting',
  someone: 'a Pokémon',
  alerting: 'waiting for your answer to a possible shiny',
  stopped: 'stopped after a shiny: switch auto counting off and on to watch again',
  shinyOn: 'shiny alert on',
} as const;

/** How often the statuses are read while auto counting is on. */
export const statusRefreshMs = 200;

/** Samples a shiny box learns before it judges an encounter. */
const samplesToLearn = 5;

type Tone = 'muted' | 'warning';

/** One console's status line, in its parts. */
export interface AutoStatusLine {
  text: string;
  tone: Tone;
  /** The species read last, and whether it went uncounted (warning). */
  read: { text: string; tone: Tone } | null;
  /** The shiny watch's state, in the accent colour. */
  shiny: string | null;
  meter: { difference: number; threshold: number } | null;
}

function speciesName(speciesId: number): string {
  return speciesTable.names.find((n) => n.speciesId === speciesId)?.name ?? autoCountingTexts.someone;
}

function readPart(read: AutoStatus['read']): AutoStatusLine['read'] {
  if (!read || read.speciesId === null) return null;
  const name = speciesName(read.speciesId);
  if (read.note === null) return { text: `last: ${name}`, tone: 'muted' };
  if (read.note === 'full') return { text: `saw ${name}, 8 tracked already`, tone: 'warning' };
  return { text: `saw ${name}, not tracked`, tone: 'warning' };
}

function shinyPart(shiny: AutoStatus['shiny']): string | null {
  const t = autoCountingTexts;
  if (!shiny) return null;
  if (shiny.alerting) return t.alerting;
  if (shiny.stopped) return t.stopped;
  if (shiny.learned < samplesToLearn) return `learning ${shiny.learned} of ${samplesToLearn}`;
  return t.shinyOn;
}

/** The main text of a console's line, in the order of its rules. */
function statusText(status: AutoStatus | undefined, watch: WatchSettings, held: boolean): string {
  const t = autoCountingTexts;
  if (watch.paused) return t.paused;
  if (held) return t.notCounting;
  const problem = status?.problem ?? null;
  if (problem !== null) return problem;
  if (status?.difference === null || status?.difference === undefined) return t.starting;
  if (status.matching) return t.matching;
  return watch.text !== null ? t.reading : t.watching;
}

/** What the counting screen shows for one console: its status, or what it has before the first one. */
export function autoStatusLine(status: AutoStatus | undefined, watch: WatchSettings): AutoStatusLine {
  const paused = watch.paused;
  // A console that waits for the answer to a possible shiny, or stopped at a shiny, takes no more
  // pictures: its last match, difference and problem are out of date.
  const held = status?.shiny?.alerting === true || status?.shiny?.stopped === true;
  const problem = held ? null : (status?.problem ?? null);
  const difference = held ? null : (status?.difference ?? null);
  const clear = !paused && problem === null;
  return {
    text: statusText(status, watch, held),
    tone: problem !== null && !paused ? 'warning' : 'muted',
    read: clear ? readPart(status?.read) : null,
    shiny: paused ? null : shinyPart(status?.shiny ?? null),
    meter: clear && watch.text === null && difference !== null ? { difference, threshold: watch.threshold } : null,
  };
}

interface Watching {
  input: Input;
  watch: WatchSettings;
}

/** What the status lines of these consoles show: statuses with the same key look the same. */
function shownKey(statuses: Record<string, AutoStatus>, watching: readonly Watching[]): string {
  return JSON.stringify(
    watching.map(({ input, watch }) => {
      const line = autoStatusLine(statuses[input.id], watch);
      const meter = line.meter && meterLook(line.meter.difference, line.meter.threshold);
      return [input.id, line.text, line.tone, line.read, line.shiny, meter];
    }),
  );
}

/**
 * The engine's statuses, read at once and then every 200 ms while auto counting is on and the
 * page is seen. A read that changes nothing the lines show renders nothing again.
 */
function useAutoStatuses(
  clock: SharedClock,
  autoOn: boolean,
  readAutoStatus: () => Record<string, AutoStatus>,
  watching: readonly Watching[],
): Record<string, AutoStatus> {
  const shown = usePageShown();
  const [statuses, setStatuses] = useState<Record<string, AutoStatus>>({});
  const latest = useRef({ readAutoStatus, watching, key: '' });
  latest.current = { ...latest.current, readAutoStatus, watching };
  useEffect(() => {
    if (!autoOn || !shown) return;
    const refresh = () => {
      const read = latest.current.readAutoStatus();
      const key = shownKey(read, latest.current.watching);
      if (key === latest.current.key) return;
      latest.current.key = key;
      setStatuses(read);
    };
    refresh();
    return clock.every(statusRefreshMs, refresh);
  }, [clock, autoOn, shown]);
  return statuses;
}

interface ConsoleStatusProps {
  input: Input;
  watch: WatchSettings;
  status: AutoStatus | undefined;
  onAuto: (inputId: string) => void;
}

function ConsoleStatus({ input, watch, status, onAuto }: ConsoleStatusProps) {
  const { inputs, updateInputs } = useAppState();
  const line = autoStatusLine(status, watch);
  const flipPaused = (i: Input): Input =>
    i.id === input.id && i.auto ? { ...i, auto: { ...i.auto, paused: !i.auto.paused } } : i;
  const togglePause = () => updateInputs(inputs.map(flipPaused));
  return (
    <li className="auto-counting-console">
      <div className="auto-counting-console-row">
        <p className="auto-counting-status">
          <span className={line.tone}>
            {input.name}: {line.text}
          </span>
          {line.read && <span className={line.read.tone}> · {line.read.text}</span>}
          {line.shiny && <span className="accent"> · ✦ {line.shiny}</span>}
        </p>
        <span className="auto-counting-links">
          <button type="button" className={linkButtonClass} onClick={togglePause}>
            {watch.paused ? autoCountingTexts.resume : autoCountingTexts.pause}
          </button>
          <button type="button" className={linkButtonClass} onClick={() => onAuto(input.id)}>
            {autoCountingTexts.setUp}
          </button>
        </span>
      </div>
      {line.meter && <MatchMeter difference={line.meter.difference} threshold={line.meter.threshold} thin />}
    </li>
  );
}

export function AutoCountingPanel({ hunt, onAuto, onMessage }: AutoCountingPanelProps) {
  const { autoOn, toggleAuto, canUndoAuto, undoAuto, readAutoStatus, inputs, updateInputs, current, clock } =
    useAppState();
  const watching = inputs.flatMap((input) =>
    input.huntId === hunt.id && input.auto ? [{ input, watch: input.auto }] : [],
  );
  const statuses = useAutoStatuses(clock, autoOn, readAutoStatus, watching);

  function countAutomatically() {
    if (current === null) return;
    const found = inputForHunt(inputs, current.id, crypto.randomUUID().slice(0, 8));
    if (found === null) {
      onMessage(inputTexts.noRoom);
      return;
    }
    if (found.inputs.length > inputs.length) updateInputs(found.inputs);
    onAuto(found.inputId);
  }

  if (watching.length === 0) {
    return (
      <section className="auto-counting is-invite">
        <p className="auto-counting-invite">{autoCountingTexts.invite}</p>
        <button type="button" className={classNames(linkButtonClass, 'accent')} onClick={countAutomatically}>
          {autoCountingTexts.countAutomatically}
        </button>
      </section>
    );
  }

  return (
    <section className="auto-counting">
      <div className="auto-counting-head">
        <label className="auto-counting-switch">
          <input type="checkbox" checked={autoOn} onChange={toggleAuto} />
          {autoCountingTexts.switch}
        </label>
        {canUndoAuto(hunt.id) && (
          <button type="button" className={linkButtonClass} onClick={() => undoAuto(hunt.id)}>
            {autoCountingTexts.undo}
          </button>
        )}
      </div>
      {autoOn && (
        <ul className="auto-counting-consoles">
          {watching.map(({ input, watch }) => (
            <ConsoleStatus key={input.id} input={input} watch={watch} status={statuses[input.id]} onAuto={onAuto} />
          ))}
        </ul>
      )}
    </section>
  );
}
