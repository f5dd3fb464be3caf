// Counting the current hunt: a large count that is itself the count button, the chance of having
// met the shiny by now, the other forms tracked alongside, the hunt timer, the count step, setting
// the count by hand, marking the hunt found, its phases and its editor. While the screen shows,
// Space and the arrow keys count anywhere in the window except in a form field.
import { useEffect, useRef, useState, type ComponentType, type CSSProperties, type FormEvent } from 'react';
import { formatOdds, formatPercent } from '../base/format';
import { NoticeBanner } from '../base/NoticeBanner';
import { TitleBar, dragRegion } from '../base/TitleBar';
import {
  classNames,
  inputClass,
  labelClass,
  linkButtonClass,
  primaryButtonClass,
  secondaryButtonClass,
} from '../base/styles';
import { isRepeat, superHeld } from '../shell/keyState';
import { useAppState } from './appState';
import { groupDigits } from './consoles';
import { formatDuration, type Direction } from './counting';
import type { FoundHunt } from './FoundScreen';
import { HuntEditor } from './HuntEditor';
import { operationTexts } from './huntOperations';
import { clampStep, huntStats, type Hunt } from './huntRecords';
import { progressWidth } from './HuntListScreen';
import { PhasesPanel } from './PhasesPanel';
import { countStepOf } from './settingsRecord';
import { SpriteImage } from './SpriteImage';

export interface CounterScreenProps {
  onBack: () => void;
  onSettings: () => void;
  /** Hands the hunt just marked found to the root, which shows the found screen. */
  onFound: (hunt: FoundHunt) => void;
  /** Opens the watch setup of a console. */
  onAuto: (inputId: string) => void;
  /** The auto-counting panel of this hunt's consoles, which the root plugs in; none when left out. */
  AutoCounting?: ComponentType<AutoCountingProps>;
}

/** What the counting screen hands its auto-counting panel. */
export interface AutoCountingProps {
  hunt: Hunt;
  /** Opens a console's watch setup. */
  onAuto: (inputId: string) => void;
  /** Shows a message on the counting screen. */
  onMessage: (text: string) => void;
}

export const counterTexts = {
  noHunt: 'Pick a hunt to count.',
  hint: 'Click here, press space or use your hotkey for each encounter.',
  offline: 'Offline · counts are kept on this computer and sent when you reconnect.',
  slow: 'Velmora is slow to answer · counts are kept on this computer and sent once it answers.',
  saved: ' The count shown may be out of date.',
  confirmFound: 'Mark as found? It moves to your Pokédex.',
} as const;

const oneFractionDigit = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 1 });

/** The line under the count: the hint before the first encounter, then the chance so far. */
export function chanceLine(odds: number, count: number): string {
  if (count === 0) return counterTexts.hint;
  const { chanceByNow, timesOdds } = huntStats(odds, count);
  const times = timesOdds >= 1 ? ` · ${oneFractionDigit.format(timesOdds)}× odds` : '';
  return `${formatPercent(chanceByNow)} of hunts at these odds are over by now${times}.`;
}

/** Whether a key press comes from a place where keys type rather than count. */
function fromFormField(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return (
    target instanceof HTMLInputElement ||
    target instanceof HTMLTextAreaElement ||
    target instanceof HTMLSelectElement ||
    target.isContentEditable
  );
}

/** The direction a key press counts in, or null for a press that does not count. */
export function keyDirection(e: KeyboardEvent): Direction | null {
  if (e.ctrlKey || e.altKey || superHeld(e) || e.isComposing || fromFormField(e.target)) return null;
  if (e.key === ' ' || e.key === 'ArrowUp') return 1;
  if (e.key === 'ArrowDown') return -1;
  return null;
}

/**
 * Space, Up and Down count for as long as the screen shows. A held key counts once: the key-downs
 * of its auto-repeat count nothing, so a thumb resting on Space does not inflate the hunt.
 */
function useCountingKeys(count: (direction: Direction) => void) {
  const latest = useRef(count);
  latest.current = count;
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const direction = keyDirection(e);
      if (direction === null) return;
      e.preventDefault();
      if (!isRepeat(e)) latest.current(direction);
    };
    // A focused button would also act on Space when the key comes up; the press already counted.
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key === ' ' && keyDirection(e) !== null) e.preventDefault();
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keyup', onKeyUp);
    };
  }, []);
}

/** "Count by": the text as typed stays; each change saves the step it reads as. */
function CountBy({ hunt, step }: { hunt: Hunt; step: number }) {
  const { settings, updateSettings } = useAppState();
  const [text, setText] = useState(String(step));
  return (
    <div className="counter-row">
      <label className={labelClass} htmlFor="count-by">
        Count by
      </label>
      <input
        id="count-by"
        className={classNames(inputClass, 'counter-small-field')}
        type="number"
        inputMode="numeric"
        min={1}
        max={100}
        step={1}
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          updateSettings({ countBy: { ...settings.countBy, [hunt.id]: clampStep(Number(e.target.value)) } });
        }}
        onBlur={() => setText(String(countStepOf(settings, hunt.id)))}
      />
    </div>
  );
}

export function CounterScreen({ onBack, onSettings, onFound, onAuto, AutoCounting }: CounterScreenProps) {
  const app = useAppState();
  const { current: hunt, count } = app;
  const connection = app.slow ? counterTexts.slow : app.offline ? counterTexts.offline : null;
  const [setCountText, setSetCountText] = useState<string | null>(null);
  const [confirmingFound, setConfirmingFound] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useCountingKeys(count);

  const titleBar = (
    <TitleBar>
      <button type="button" className={linkButtonClass} onClick={onBack}>
        ← Hunts
      </button>
      <span className="title-bar-space" {...dragRegion} />
      {hunt !== null && (
        <button type="button" className={linkButtonClass} onClick={onSettings}>
          Settings
        </button>
      )}
    </TitleBar>
  );

  if (hunt === null) {
    return (
      <div className="screen">
        {titleBar}
        <NoticeBanner />
        <main className="screen-body counter-empty">
          <p>{counterTexts.noHunt}</p>
        </main>
      </div>
    );
  }

  const step = countStepOf(app.settings, hunt.id);
  const { count: shown, seconds } = app.shown(hunt);
  const { chanceByNow } = huntStats(hunt.odds, shown);
  const timing = app.timer !== null && app.timer.huntId === hunt.id;
  const consoles = app.inputs.filter((input) => input.huntId === hunt.id);
  const tallies = app.shownTallies(hunt.id);

  function openSetCount() {
    setSetCountText(String(shown));
    setMessage(null);
  }

  async function saveCount(e: FormEvent) {
    e.preventDefault();
    if (busy || setCountText === null) return;
    const value = setCountText.trim() === '' ? 0 : Number(setCountText);
    setBusy(true);
    const answer = await app.setCount(value);
    setBusy(false);
    setMessage(answer);
    if (answer === null) setSetCountText(null);
  }

  // An operation answers its failures as texts; one it did not foresee still ends the wait, with its text.
  const failedWith = (text: string) => () => {
    setBusy(false);
    setMessage(text);
  };

  async function markFound() {
    if (busy || hunt === null) return;
    const record: FoundHunt = { id: hunt.id, name: hunt.label.formName, pokemonId: hunt.label.pokemonId };
    setBusy(true);
    const answer = await app.found();
    setBusy(false);
    setMessage(answer);
    if (answer === null) {
      setConfirmingFound(false);
      onFound(record);
    }
  }

  return (
    <div className="screen">
      {titleBar}
      <NoticeBanner />
      <main className="screen-body counter">
        <header className="counter-header">
          <SpriteImage key={hunt.id} pokemonId={hunt.label.pokemonId} shiny size={64} />
          <div className="counter-names">
            <p className="counter-form">{hunt.label.formName}</p>
            <p className="counter-detail">
              {hunt.label.gameName} · {hunt.methodName} · {formatOdds(hunt.odds)}
            </p>
          </div>
        </header>
        <button
          type="button"
          className="count-button"
          aria-label={`Count ${step}. ${groupDigits(shown)} so far.`}
          onClick={() => count(1)}
        >
          {/* The digits get smaller as they get more, so the whole count fits the narrowest window. */}
          <span
            className="count-button-number"
            aria-live="polite"
            style={{ '--count-chars': groupDigits(shown).length } as CSSProperties}
          >
            {groupDigits(shown)}
          </span>
          <span className="count-button-line">{chanceLine(hunt.odds, shown)}</span>
        </button>
        <span className="progress-line is-thin" aria-hidden="true">
          <span className="progress-line-fill" style={{ width: progressWidth(chanceByNow) }} />
        </span>
        {AutoCounting && <AutoCounting hunt={hunt} onAuto={onAuto} onMessage={setMessage} />}
        {consoles.length > 0 && (
          // Each console's count is read whole: the consoles take columns, and a name too long for its
          // column gives way (ending in an ellipsis, whole on hover) before its number does.
          <p className="counter-sessions">
            {consoles.map((input, index) => (
              <span key={`${index}:${input.id}`} className="counter-session">
                <span className="counter-session-name" title={input.name}>
                  {input.name}
                </span>
                <span className="counter-session-count">{`: ${groupDigits(app.sessionCounts[input.id] ?? 0)}`}</span>
              </span>
            ))}
            <span className="counter-sessions-label">this session</span>
          </p>
        )}
        <div className="counter-buttons">
          <button
            type="button"
            className={secondaryButtonClass}
            aria-label={`Take back ${step}`}
            onClick={() => count(-1)}
          >
            −
          </button>
          <button type="button" className={classNames(primaryButtonClass, 'counter-plus')} onClick={() => count(1)}>
            +{step}
          </button>
        </div>
        {tallies.length > 0 && (
          <section className="tallies">
            <p className={labelClass}>Also tracking</p>
            <ul className="tally-rows">
              {tallies.map((tally) => (
                <li key={tally.formId} className="tally-row">
                  <SpriteImage pokemonId={tally.pokemonId} shiny={false} size={28} />
                  <span className="tally-name">{tally.formName}</span>
                  <span className="tally-count">{groupDigits(tally.count)}</span>
                  <button
                    type="button"
                    className="tally-button"
                    aria-label={`Take one off ${tally.formName}`}
                    onClick={() => app.countTally(hunt.id, tally.formId, -1)}
                  >
                    −
                  </button>
                  <button
                    type="button"
                    className="tally-button"
                    aria-label={`Count one ${tally.formName}`}
                    onClick={() => app.countTally(hunt.id, tally.formId, 1)}
                  >
                    +1
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}
        <div className="counter-row counter-time">
          <span className={labelClass}>Time</span>
          <span className={classNames('counter-time-value', !timing && 'muted')}>{formatDuration(seconds)}</span>
          <button
            type="button"
            className={classNames(secondaryButtonClass, timing && 'is-accent')}
            onClick={app.toggleTimer}
          >
            {timing ? 'Pause' : 'Start'}
          </button>
        </div>
        <div className="counter-more">
          <CountBy key={hunt.id} hunt={hunt} step={step} />
          {setCountText === null ? (
            <button type="button" className={linkButtonClass} onClick={openSetCount}>
              Set the count
            </button>
          ) : (
            <form
              className="counter-form-row"
              onSubmit={(e) => void saveCount(e).catch(failedWith(operationTexts.setCountFailed))}
            >
              <input
                className={classNames(inputClass, 'counter-small-field')}
                type="number"
                inputMode="numeric"
                aria-label="Count"
                min={0}
                step={1}
                autoFocus
                value={setCountText}
                onChange={(e) => setSetCountText(e.target.value)}
              />
              <button type="submit" className={secondaryButtonClass} disabled={busy}>
                Save
              </button>
              <button type="button" className={linkButtonClass} onClick={() => setSetCountText(null)}>
                Cancel
              </button>
            </form>
          )}
          {!confirmingFound ? (
            <button
              type="button"
              className={classNames(linkButtonClass, 'accent')}
              onClick={() => {
                setConfirmingFound(true);
                setMessage(null);
              }}
            >
              ✦ Found it
            </button>
          ) : (
            <div className="counter-confirm">
              <p>{counterTexts.confirmFound}</p>
              <div className="counter-form-row">
                <button
                  type="button"
                  className={primaryButtonClass}
                  disabled={busy}
                  onClick={() => void markFound().catch(failedWith(operationTexts.foundFailed))}
                >
                  Found it
                </button>
                <button type="button" className={linkButtonClass} onClick={() => setConfirmingFound(false)}>
                  Cancel
                </button>
              </div>
            </div>
          )}
          {message !== null && <p className="screen-problem">{message}</p>}
          <PhasesPanel key={`phases-${hunt.id}`} hunt={hunt} />
          <HuntEditor key={`editor-${hunt.id}`} hunt={hunt} onGone={onBack} />
          {connection !== null && (
            <p className="warning counter-offline">{connection + (app.huntsFromComputer ? counterTexts.saved : '')}</p>
          )}
        </div>
      </main>
    </div>
  );
}
