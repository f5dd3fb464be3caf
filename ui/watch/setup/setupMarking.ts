// While the user counts encounters for one of the watch setup's recorders, the auto counter is
// held for the console (so it does not count those encounters too), and every hand-made count-up
// of the console's hunt is a mark for the recorder.
import { useEffect, useRef, useState } from 'react';
import { useAppState } from '../../hunts/appState';
import type { RecordingLoop } from './recordingLoop';

/** Holds the auto counter for the console while `on`; released when it goes off or the caller goes. */
export function useEngineHold(inputId: string, on: boolean): void {
  const { holdAuto } = useAppState();
  const hold = useRef(holdAuto);
  hold.current = holdAuto;
  useEffect(() => {
    if (!on) return;
    hold.current(inputId, true);
    return () => hold.current(inputId, false);
  }, [inputId, on]);
}

/** Calls `onCount` for each hand-made count-up of the hunt while `on` (the count button, keys, hotkeys, the tray). */
export function useHandCounts(huntId: string | null, on: boolean, onCount: () => void): void {
  const { onCountUp } = useAppState();
  const listen = useRef(onCountUp);
  listen.current = onCountUp;
  const counted = useRef(onCount);
  counted.current = onCount;
  useEffect(() => {
    if (!on || huntId === null) return;
    return listen.current((counting) => {
      if (counting === huntId) counted.current();
    });
  }, [huntId, on]);
}

/** A recorder of a setup flow: it reads the source while running and takes a mark per hand-made count. */
export type MarkingRecorder = RecordingLoop & { readonly marks: number; mark(): boolean };

/**
 * What the setup's marking flows share: the flow's stage, the recorder in use with its marks and
 * problem, running a new recorder (which stops the one before) and ending the flow.
 */
export function useMarkingFlow<R extends MarkingRecorder, F extends { stage: string }>() {
  const [flow, setFlow] = useState<F | null>(null);
  const [marks, setMarks] = useState(0);
  const [problem, setProblem] = useState<string | null>(null);
  const recorder = useRef<R | null>(null);

  const stop = () => {
    recorder.current?.stop();
    recorder.current = null;
  };
  useEffect(() => stop, []);

  /** Runs `made` in the flow's `marking` stage; `changed` follows each of its changes while it is the one in use. */
  const run = (made: R, marking: F, changed: () => void) => {
    stop();
    recorder.current = made;
    made.onChange(() => {
      if (recorder.current !== made) return;
      setMarks(made.marks);
      setProblem(made.problem);
      changed();
    });
    setMarks(0);
    setProblem(null);
    setFlow(marking);
    made.start();
  };

  const end = () => {
    stop();
    setFlow(null);
  };

  return { flow, setFlow, marks, problem, recorder, run, end };
}
