// Counting the current hunt: a large count that is itself the count button, the chance of having
// met the shiny by now, the other forms tracked alongside, the hunt timer, the count step, setting
// the count by hand, marking the hunt found, its phases and its editor. While the screen shows,
// Space and the arrow keys count anywhere in the window except in a form field.
import type { ComponentType } from 'react';
import { NoticeBanner } from '../base/NoticeBanner';
import { useAppState } from './appState';
import { useCounterActions } from './counterActions';
import { counterTexts } from './counterLines';
import { useCountingKeys } from './countingKeys';
import {
  CounterHeader,
  CounterMore,
  CounterTitleBar,
  CountButton,
  CountButtons,
  SessionCounts,
  Tallies,
  TimeRow,
} from './CounterSections';
import type { FoundHunt } from './FoundScreen';
import { HuntEditor } from './HuntEditor';
import type { Hunt } from '../model/huntRecords';
import { PhasesPanel } from './PhasesPanel';
import { countStepOf } from '../model/settingsRecord';

export { chanceLine, counterTexts } from './counterLines';
export { keyDirection } from './countingKeys';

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

export function CounterScreen({ onBack, onSettings, onFound, onAuto, AutoCounting }: CounterScreenProps) {
  const app = useAppState();
  const { current: hunt, count } = app;
  const connection = app.slow ? counterTexts.slow : app.offline ? counterTexts.offline : null;
  const actions = useCounterActions(app, onFound);

  useCountingKeys(count);

  const titleBar = <CounterTitleBar hasHunt={hunt !== null} onBack={onBack} onSettings={onSettings} />;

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
  const { message } = actions;

  return (
    <div className="screen">
      {titleBar}
      <NoticeBanner />
      <main className="screen-body counter">
        <CounterHeader hunt={hunt} />
        <CountButton hunt={hunt} step={step} shown={shown} count={count} />
        {AutoCounting && <AutoCounting hunt={hunt} onAuto={onAuto} onMessage={actions.setMessage} />}
        <SessionCounts app={app} hunt={hunt} />
        <CountButtons step={step} count={count} />
        <Tallies app={app} hunt={hunt} />
        <TimeRow app={app} hunt={hunt} seconds={seconds} />
        <div className="counter-more">
          <CounterMore hunt={hunt} step={step} shown={shown} actions={actions} />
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
