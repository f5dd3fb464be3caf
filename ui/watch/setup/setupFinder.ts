// "Find it for me": while the user counts three encounters by hand, a box recorder keeps pictures
// of the watched source; after the third it works out the box that shows once per encounter.
import { grabPicture, type Picture } from '../capture/captureClient';
import { cropPicture } from '../capture/pictures';
import { useEngineHold, useHandCounts, useMarkingFlow } from './setupMarking';
import { watchSetupTexts as texts } from './setupTexts';
import type { ChosenSource } from './setupWatch';
import { BoxRecorder, type BoxSuggestion } from './suggestRecorder';
import type { Box } from '../../model/watchSettings';

export type FinderFlow =
  | { stage: 'marking' }
  | { stage: 'working' }
  | { stage: 'found'; box: Box; reference: string; picture: Picture }
  | { stage: 'failed'; problem: string }
  | null;

const marksWanted = 3;

/** The finder flow of one console: its stage, the recorder's marks and problem, and how to start and end it. */
export function useBoxFinder(inputId: string, huntId: string | null) {
  const { flow, setFlow, marks, problem, recorder, run, end } = useMarkingFlow<BoxRecorder, NonNullable<FinderFlow>>();

  const stage = flow?.stage ?? null;
  useEngineHold(inputId, stage === 'marking' || stage === 'working');
  useHandCounts(huntId, stage === 'marking', () => recorder.current?.mark());

  const workOut = (made: BoxRecorder, avoid: Box | null) => {
    made.stop();
    setFlow({ stage: 'working' });
    // A failed search ends as the flow's problem, here; nothing after it can fail.
    void made
      .result(avoid)
      .catch((): BoxSuggestion => ({ problem: texts.finderFailed }))
      .then((result) => {
        if (recorder.current !== made) return;
        setFlow('problem' in result ? { stage: 'failed', problem: result.problem } : { stage: 'found', ...result });
      });
  };

  /** Starts a new flow on the source; `avoid` gives the box the found one should keep off, when asked. */
  const start = (watch: ChosenSource, avoid: () => Box | null) => {
    const made = new BoxRecorder(() => grabPicture(watch), cropPicture);
    run(made, { stage: 'marking' }, () => {
      if (made.marks >= marksWanted && made.isRunning) workOut(made, avoid());
    });
  };

  return { flow, marks, problem, start, end };
}
