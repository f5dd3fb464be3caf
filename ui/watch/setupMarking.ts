// While the user counts encounters for one of the watch setup's recorders, the auto counter is
// held for the console (so it does not count those encounters too), and every hand-made count-up
// of the console's hunt is a mark for the recorder.
import { useEffect, useRef } from 'react';
import { useAppState } from '../hunts/appState';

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
