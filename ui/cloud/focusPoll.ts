// Runs a task every 2 s while the window has focus and every 10 s otherwise, at once when focus
// comes back, and never two runs at a time; each wait counts from the end of the previous run.
import { sharedClock, type SharedClock } from '../base/sharedClock';

export interface FocusSource {
  /** Whether the window has focus now. */
  initial(): Promise<boolean>;
  /** Calls the listener with every focus change; answers a function that stops watching. */
  watch(listener: (focused: boolean) => void): () => void;
}

export const focusedPollMs = 2_000;
export const unfocusedPollMs = 10_000;

/** The task's run as a promise, a throw included. */
function started(task: () => Promise<unknown>): Promise<unknown> {
  try {
    return Promise.resolve(task());
  } catch (e) {
    return Promise.reject(e);
  }
}

export function startFocusPoll(
  task: () => Promise<unknown>,
  source: FocusSource,
  clock: SharedClock = sharedClock,
): () => void {
  let stopped = false;
  let focused = true;
  let running = false;
  let cancelWait: (() => void) | null = null;

  const cancel = () => {
    cancelWait?.();
    cancelWait = null;
  };

  const schedule = () => {
    cancel();
    if (stopped) return;
    cancelWait = clock.after(focused ? focusedPollMs : unfocusedPollMs, run);
  };

  function run(): void {
    if (stopped || running) return;
    cancel();
    running = true;
    // A poll that failed is simply tried again at the next turn.
    void started(task)
      .catch(() => {})
      .then(() => {
        running = false;
        schedule();
      });
  }

  schedule();
  source.initial().then(
    (now) => {
      if (now === focused) return;
      focused = now;
      if (!running) schedule();
    },
    () => {},
  );

  const unwatch = source.watch((now) => {
    const gained = now && !focused;
    focused = now;
    if (gained) run();
    else if (!running) schedule();
  });

  return () => {
    stopped = true;
    cancel();
    unwatch();
  };
}
