// The web layer's one source of waits and repeats. Each wait runs exactly once, by whichever comes
// first: its own page timer, or a pass over the due waits on a tick, so waits stay on time even
// while the page's own timers run late. Inside the shell the tick comes from the page extension's
// wake, asked for a little after the earliest wait is due, so a page with nothing due sleeps and
// a wait whose own timer is on time wakes the page once, not twice; without the extension it is
// the shell's `clock` event (every 100 ms).
import { listen } from '../shell/event';

export type Cancel = () => void;

export interface ClockSources {
  /** The current time, milliseconds since the epoch. */
  now: () => number;
  /** Subscribes to the tick source; the callback runs on every tick. */
  subscribe: (onTick: () => void) => void;
  /** A one-shot timer: runs `fn` after `ms` and answers a cancel function. */
  startTimer: (fn: () => void, ms: number) => Cancel;
  /**
   * Asks for one tick `ms` from now, in place of the one asked for before (Infinity: none); null
   * when ticks come by themselves from `subscribe`.
   */
  wake: ((ms: number, onTick: () => void) => void) | null;
}

export interface SharedClock {
  after(ms: number, fn: () => void): Cancel;
  wait(ms: number): Promise<void>;
  every(ms: number, fn: () => unknown): Cancel;
  runDue(): void;
}

interface PendingWait {
  due: number;
  run: () => void;
  stopTimer: Cancel;
}

// setTimeout fires at once for delays beyond a signed 32-bit count of milliseconds.
const longestTimer = 2 ** 31 - 1;

/**
 * How long after the earliest wait is due the wake comes: a wait's own page timer, when it is on
 * time, runs it first, and the wake only runs what the page's timers left late.
 */
export const wakeLateMs = 20;

function pageTimer(fn: () => void, ms: number): Cancel {
  const delay = Number.isFinite(ms) ? Math.min(Math.max(ms, 0), longestTimer) : 0;
  const id = setTimeout(fn, delay);
  return () => clearTimeout(id);
}

type Wake = (ms: number, onTick: () => void) => void;

// The page extension's wake: one call of the function on the web process's own loop, `ms` from
// now, in place of the one asked for before; its timers are not slowed with the page's.
function extensionWake(): Wake | null {
  const wake = typeof window === 'undefined' ? undefined : (window as { __VELMORA_WAKE__?: unknown }).__VELMORA_WAKE__;
  return typeof wake === 'function' ? (wake as Wake) : null;
}

// Without the extension, the shell's page listens for `clock` only inside a window (the event
// module installs the shell's delivery hook on `window`); outside the shell only the page timers
// run the waits.
function shellTicks(onTick: () => void): void {
  if (extensionWake() || typeof window === 'undefined' || typeof window.__VELMORA_EVENT__ !== 'function') return;
  listen<null>('clock', () => onTick()).catch(() => {});
}

const ignore = () => {};

/** Runs `fn` every `ms`, each run arming the next wait first, until cancelled. */
function repeatEvery(after: SharedClock['after'], ms: number, fn: () => unknown): Cancel {
  let stopped = false;
  let cancel: Cancel = ignore;
  const step = () => {
    arm();
    const result = fn();
    // A slow run overlaps the next period; a failed one must not surface as an unhandled rejection.
    if (result instanceof Promise) result.catch(() => {});
  };
  const arm = () => {
    if (!stopped) cancel = after(ms, step);
  };
  arm();
  return () => {
    stopped = true;
    cancel();
  };
}

export function createClock(sources: Partial<ClockSources> = {}): SharedClock {
  const now = sources.now ?? Date.now;
  const startTimer = sources.startTimer ?? pageTimer;
  const wake = sources.wake === undefined ? extensionWake() : sources.wake;
  const waits = new Map<number, PendingWait>();
  let nextId = 0;
  // The due time of the wait the tick was asked for (Infinity: none asked for). Only the earliest
  // wait needs one: each tick asks for the next.
  let wakeDue = Infinity;

  function askWake(): void {
    if (!wake) return;
    let earliest = Infinity;
    for (const wait of waits.values()) earliest = Math.min(earliest, wait.due);
    if (earliest === wakeDue) return;
    wakeDue = earliest;
    wake(earliest === Infinity ? Infinity : Math.max(0, earliest - now()) + wakeLateMs, onWake);
  }

  function onWake(): void {
    wakeDue = Infinity;
    clock.runDue();
  }

  // A wait that leaves may have been the one the tick was asked for: ask for the next one's.
  const left = (wait: PendingWait) => {
    if (wait.due === wakeDue) askWake();
  };

  function after(ms: number, fn: () => void): Cancel {
    const id = nextId++;
    const run = () => {
      const wait = waits.get(id);
      if (!wait) return;
      waits.delete(id);
      wait.stopTimer();
      left(wait);
      fn();
    };
    const due = now() + ms;
    waits.set(id, { due, run, stopTimer: ignore });
    const stop = startTimer(run, ms);
    const wait = waits.get(id);
    if (wait) wait.stopTimer = stop;
    if (wait && due < wakeDue) askWake();
    return () => {
      const pending = waits.get(id);
      if (!pending) return;
      waits.delete(id);
      pending.stopTimer();
      left(pending);
    };
  }

  function runDue(): void {
    const time = now();
    for (const wait of [...waits.values()]) {
      if (wait.due <= time) wait.run();
    }
    askWake();
  }

  const clock: SharedClock = {
    after,
    every: (ms, fn) => repeatEvery(after, ms, fn),
    runDue,
    wait: (ms) => new Promise<void>((resolve) => after(ms, resolve)),
  };
  try {
    (sources.subscribe ?? shellTicks)(() => clock.runDue());
  } catch {
    // Without ticks the page timers alone run the waits.
  }
  return clock;
}

export const sharedClock: SharedClock = createClock();
