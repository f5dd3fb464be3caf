// The sections of the counting screen: the title bar, the hunt's header, the count button, the consoles' counts
// this session, the count buttons, the other forms tracked alongside, the timer, and below them
// the count step, setting the count by hand and marking the hunt found.
import { useState } from 'react';
import { formatOdds } from '../base/format';
import { TitleBar, dragRegion } from '../base/TitleBar';
import { useShrinkToFit } from '../base/useShrinkToFit';
import {
  classNames,
  inputClass,
  labelClass,
  linkButtonClass,
  primaryButtonClass,
  secondaryButtonClass,
} from '../base/styles';
import { useAppState, type AppState } from './appState';
import { groupDigits } from '../model/consoles';
import { chanceLine, counterTexts } from './counterLines';
import type { CounterActions } from './counterActions';
import { formatDuration } from '../model/counting';
import { operationTexts } from './huntOperations';
import { clampStep, huntStats, type Hunt } from '../model/huntRecords';
import { progressWidth } from './HuntListScreen';
import { countStepOf } from '../model/settingsRecord';
import { SpriteImage } from './SpriteImage';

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

interface TitleBarProps {
  hasHunt: boolean;
  onBack: () => void;
  onSettings: () => void;
}

export function CounterTitleBar({ hasHunt, onBack, onSettings }: TitleBarProps) {
  return (
    <TitleBar>
      <button type="button" className={linkButtonClass} onClick={onBack}>
        ← Hunts
      </button>
      <span className="title-bar-space" {...dragRegion} />
      {hasHunt && (
        <button type="button" className={linkButtonClass} onClick={onSettings}>
          Settings
        </button>
      )}
    </TitleBar>
  );
}

export function CounterHeader({ hunt }: { hunt: Hunt }) {
  return (
    <header className="counter-header">
      <SpriteImage key={hunt.id} pokemonId={hunt.label.pokemonId} shiny size={64} />
      <div className="counter-names">
        <p className="counter-form" title={hunt.label.formName}>
          {hunt.label.formName}
        </p>
        <p className="counter-detail">
          {hunt.label.gameName} · {hunt.methodName} · {formatOdds(hunt.odds)}
        </p>
      </div>
    </header>
  );
}

/** The size of the count's digits, in pixels, where the window has room for them. */
const largestCountSize = 56;

interface CountProps {
  hunt: Hunt;
  step: number;
  shown: number;
  count: AppState['count'];
}

/** The count, itself the count button, with the chance so far under it and as a thin line. */
export function CountButton({ hunt, step, shown, count }: CountProps) {
  const { chanceByNow } = huntStats(hunt.odds, shown);
  const digits = groupDigits(shown);
  const number = useShrinkToFit<HTMLSpanElement>(digits, largestCountSize);
  return (
    <>
      <button
        type="button"
        className="count-button"
        aria-label={`Count ${step}. ${digits} so far.`}
        onClick={() => count(1)}
      >
        {/* The digits get smaller as they get more, so the whole count fits the narrowest window. */}
        <span ref={number} className="count-button-number" aria-live="polite">
          {digits}
        </span>
        <span className="count-button-line">{chanceLine(hunt.odds, shown)}</span>
      </button>
      <span className="progress-line is-thin" aria-hidden="true">
        <span className="progress-line-fill" style={{ width: progressWidth(chanceByNow) }} />
      </span>
    </>
  );
}

/** What each console of the hunt counted this session. */
export function SessionCounts({ app, hunt }: { app: AppState; hunt: Hunt }) {
  const consoles = app.inputs.filter((input) => input.huntId === hunt.id);
  if (consoles.length === 0) return null;
  // Each console's count is read whole: the consoles take columns, and a name too long for its
  // column gives way (ending in an ellipsis, whole on hover) before its number does.
  return (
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
  );
}

export function CountButtons({ step, count }: Pick<CountProps, 'step' | 'count'>) {
  return (
    <div className="counter-buttons">
      <button type="button" className={secondaryButtonClass} aria-label={`Take back ${step}`} onClick={() => count(-1)}>
        −
      </button>
      <button type="button" className={classNames(primaryButtonClass, 'counter-plus')} onClick={() => count(1)}>
        +{step}
      </button>
    </div>
  );
}

/** "Also tracking": the other forms counted alongside the hunt, one at a time. */
export function Tallies({ app, hunt }: { app: AppState; hunt: Hunt }) {
  const tallies = app.shownTallies(hunt.id);
  if (tallies.length === 0) return null;
  return (
    <section className="tallies">
      <p className={labelClass}>Also tracking</p>
      <ul className="tally-rows">
        {tallies.map((tally) => (
          <li key={tally.formId} className="tally-row">
            <SpriteImage pokemonId={tally.pokemonId} shiny={false} size={28} />
            <span className="tally-name" title={tally.formName}>
              {tally.formName}
            </span>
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
  );
}

export function TimeRow({ app, hunt, seconds }: { app: AppState; hunt: Hunt; seconds: number }) {
  const timing = app.timer !== null && app.timer.huntId === hunt.id;
  return (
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
  );
}

interface MoreProps {
  hunt: Hunt;
  step: number;
  shown: number;
  actions: CounterActions;
}

/** The count step, then setting the count by hand and marking the hunt found. */
export function CounterMore({ hunt, step, shown, actions }: MoreProps) {
  return (
    <>
      <CountBy key={hunt.id} hunt={hunt} step={step} />
      {actions.setCount.text === null ? (
        <button type="button" className={linkButtonClass} onClick={() => actions.setCount.open(shown)}>
          Set the count
        </button>
      ) : (
        <SetCountForm actions={actions} text={actions.setCount.text} />
      )}
      {!actions.found.confirming ? (
        <button type="button" className={classNames(linkButtonClass, 'accent')} onClick={actions.found.ask}>
          ✦ Found it
        </button>
      ) : (
        <ConfirmFound hunt={hunt} actions={actions} />
      )}
    </>
  );
}

function SetCountForm({ actions, text }: { actions: CounterActions; text: string }) {
  return (
    <form
      className="counter-form-row"
      onSubmit={(e) => void actions.setCount.save(e).catch(actions.failedWith(operationTexts.setCountFailed))}
    >
      <input
        className={classNames(inputClass, 'counter-small-field')}
        type="number"
        inputMode="numeric"
        aria-label="Count"
        min={0}
        step={1}
        autoFocus
        value={text}
        onChange={(e) => actions.setCount.setText(e.target.value)}
      />
      <button type="submit" className={secondaryButtonClass} disabled={actions.busy}>
        Save
      </button>
      <button type="button" className={linkButtonClass} onClick={() => actions.setCount.setText(null)}>
        Cancel
      </button>
    </form>
  );
}

function ConfirmFound({ hunt, actions }: { hunt: Hunt; actions: CounterActions }) {
  return (
    <div className="counter-confirm">
      <p>{counterTexts.confirmFound}</p>
      <div className="counter-form-row">
        <button
          type="button"
          className={primaryButtonClass}
          disabled={actions.busy}
          onClick={() => void actions.found.mark(hunt).catch(actions.failedWith(operationTexts.foundFailed))}
        >
          Found it
        </button>
        <button type="button" className={linkButtonClass} onClick={() => actions.found.setConfirming(false)}>
          Cancel
        </button>
      </div>
    </div>
  );
}
