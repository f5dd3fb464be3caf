// The auto-count engine: one for the whole app. Every console with a watch gets a loop that, ten
// times a second, takes the console's crops from the frame grabber and hands them to the console's
// watch (consoleWatch.ts), which decides from the region differences or from the text on screen
// whether an encounter has just begun, and counts it: the console's hunt by its step, a tally, or
// a tally it first starts tracking. One cooldown per console; a hunt count waits briefly in case a
// tally region lights up too. After each count the watch gathers the encounter's colours for the
// shiny alert, and the engine remembers the last count for a minute so it can be taken back.
import { sharedClock } from '../base/sharedClock';
import type {
  AutoEngine,
  AutoStatus,
  ShinyAlertEvent,
  TallyCallback,
  TrackCallback,
  UndoRecord,
} from '../hunts/autoEngine';
import type { Input } from '../hunts/consoles';
import { AutoCounts, countTiming, type EngineScheduler, type Press } from './autoCounts';
import { failureMessage } from './captureClient';
import { isTextGrab, type FrameGrab } from './captureGrabber';
import { ConsoleWatch, type Seen, type WatchHost } from './consoleWatch';
import { ShinyMemory } from './shinyMemory';
import { shinyTiming } from './shinyWatch';
import type { TextContext } from './textCounting';

export type { EngineScheduler, Press } from './autoCounts';
export { autoTexts } from './consoleWatch';

export const autoTiming = {
  /** A watched console's loop period, from the start of one tick to the start of the next. */
  loopMs: 100,
  /** The period of a console that is not watched, or keeps having a problem. */
  idleLoopMs: 2000,
  failuresBeforeIdle: 5,
  ...countTiming,
  ...shinyTiming,
  /** The shortest wait between two ticks. */
  leastWaitMs: 10,
} as const;

/** The JSON of everything about a console's watch that resets its detection when it changes. */
export function watchKey(input: Input): string {
  const watch = input.auto;
  return JSON.stringify([
    input.huntId,
    watch?.kind,
    watch?.source,
    (watch?.regions ?? []).map((r) => [r.id, r.box, r.reference, r.enabled, r.countsFor]),
    watch?.shiny?.box ?? null,
    watch?.text ?? null,
    watch?.paused ?? false,
  ]);
}

export type Explain = (error: unknown, input: Input) => string;

const defaultExplain: Explain = (error) => (error === null ? 'No picture.' : failureMessage(error));

export class AutoCounter implements AutoEngine {
  /** The watch of every console that has one, in the order the consoles were given. */
  private readonly watches = new Map<string, ConsoleWatch>();
  /** Consoles the counting screen holds, watched or not: a hold outlasts a change of watch. */
  private readonly held = new Set<string>();
  private textContext: ((input: Input) => TextContext | null) | null = null;
  private readonly alertListeners = new Set<(event: ShinyAlertEvent) => void>();
  private readonly listeners = new Set<() => void>();
  private enabled = false;
  private readonly counts: AutoCounts;
  private readonly host: WatchHost;
  /** Ticks that looked at each console, for the CPU benchmark's ticks a second; kept when a watch goes. */
  private readonly looks = new Map<string, number>();
  /** The waits of the loops, by the moment they end: loops due at one moment share one wait. */
  private readonly beats = new Map<number, Promise<void>>();
  private readonly learned = new ShinyMemory();

  constructor(
    private readonly grab: FrameGrab,
    press: Press,
    private readonly clock: () => number = Date.now,
    private readonly loop: boolean = true,
    private readonly explain: Explain = defaultExplain,
    private readonly scheduler: EngineScheduler = sharedClock,
  ) {
    const statuses = {
      get: (id: string) => this.watches.get(id)?.status ?? undefined,
      set: (id: string, status: AutoStatus) => {
        const watch = this.watches.get(id);
        if (watch) watch.status = status;
      },
    };
    this.counts = new AutoCounts(press, clock, scheduler, statuses, () => this.tell());
    this.host = {
      counts: this.counts,
      clock,
      textContext: (input) => this.textContext?.(input) ?? null,
      raise: (event) => this.raise(event),
      tell: () => this.tell(),
    };
  }

  // Settings and switches

  setInputs(inputs: Input[]): void {
    this.grab.watching?.(inputs);
    const next = new Map<string, Input>();
    for (const input of inputs) if (input.auto) next.set(input.id, input);
    for (const [id, input] of next) {
      const key = watchKey(input);
      if (this.watches.get(id)?.key !== key) this.rewatch(id, input, key);
    }
    for (const id of [...this.watches.keys()]) {
      if (next.has(id)) continue;
      // A console that lost its watch still gets the hunt count it was waiting to make.
      this.counts.commitPending(id);
      this.watches.delete(id);
      this.grab.forget?.(id);
    }
    for (const [id, input] of next) {
      const watch = this.watches.get(id);
      if (watch) watch.input = input;
    }
    this.tell();
    this.startLoops();
  }

  /** Takes a console's new or changed watch: its detection starts again, its status and shiny colours stay. */
  private rewatch(id: string, input: Input, key: string): void {
    let watch = this.watches.get(id);
    const previous = watch?.input;
    if (watch) watch.rewatch(input, key);
    else this.watches.set(id, (watch = new ConsoleWatch(id, input, key, this.host)));
    this.counts.commitPending(id);
    if (previous) watch.checkGathered(previous);
    // The pictures and readings kept so far show what the console watched before.
    this.grab.forget?.(id);
    // A recogniser takes a while to start: have one ready before auto counting is switched on,
    // or the first readings wait for it and the first encounter counts seconds late.
    if (input.auto!.text) this.grab.warm?.(input);
    watch.keepShinyFor(input);
    this.learned.handTo(id, watch.shiny);
    watch.markBoxesOff();
  }

  setEnabled(on: boolean): void {
    if (on === this.enabled) return;
    if (on) {
      for (const watch of this.watches.values()) watch.forgetDetection();
      for (const watch of this.watches.values()) {
        if (!watch.shiny) continue;
        watch.shiny.stopped = false;
        watch.updateShinyStatus();
      }
    } else {
      this.counts.commitAll();
      for (const watch of [...this.watches.values()]) watch.checkGathered();
    }
    this.enabled = on;
    this.tell();
    this.startLoops();
  }

  get isEnabled(): boolean {
    return this.enabled;
  }

  hold(inputId: string, on: boolean): void {
    if (on) {
      this.counts.commitPending(inputId);
      this.watches.get(inputId)?.checkGathered();
      this.held.add(inputId);
    } else if (this.held.delete(inputId)) {
      this.watches.get(inputId)?.forgetDetection();
    }
    this.tell();
  }

  // What the screens read

  status(): Record<string, AutoStatus> {
    return Object.fromEntries(
      [...this.watches].flatMap(([id, watch]) => (watch.status ? [[id, watch.status] as const] : [])),
    );
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  undo(huntId: string): UndoRecord | null {
    const taken = this.counts.undo(huntId);
    if (taken) this.tell();
    return taken;
  }

  canUndo(huntId: string): boolean {
    return this.counts.canUndo(huntId);
  }

  onTally(callback: TallyCallback): void {
    this.counts.pressTally = callback;
  }

  onTrack(callback: TrackCallback): void {
    this.counts.pressTrack = callback;
  }

  setTextContext(callback: (input: Input) => TextContext | null): void {
    this.textContext = callback;
  }

  onShinyAlert(listener: (event: ShinyAlertEvent) => void): () => void {
    this.alertListeners.add(listener);
    return () => {
      this.alertListeners.delete(listener);
    };
  }

  answerShinyAlert(inputId: string, isShiny: boolean): void {
    const watch = this.watches.get(inputId);
    if (!watch?.answerShinyAlert(isShiny)) return;
    // A hunt count that was waiting for a tally region when the alert rose is the hunt's.
    this.counts.commitPending(inputId);
    watch.regions.reset();
    watch.updateShinyStatus();
    this.tell();
    this.startLoops();
  }

  shinyMemory(): unknown {
    return this.learned.stored([...this.watches].map(([id, watch]) => [id, watch.shiny] as const));
  }

  restoreShinyMemory(stored: unknown): void {
    this.learned.restore(stored);
    for (const [id, watch] of this.watches) {
      this.learned.handTo(id, watch.shiny);
      watch.updateShinyStatus();
    }
    this.tell();
  }

  /** How many ticks have looked at each console so far. */
  ticksSoFar(): Record<string, number> {
    return Object.fromEntries(this.looks);
  }

  // The loop

  /** Whether the console is looked at now. */
  watching(id: string): boolean {
    const watch = this.watches.get(id);
    if (!this.enabled || !watch || this.held.has(id)) return false;
    return watch.watchable();
  }

  private startLoops(): void {
    if (!this.loop || !this.enabled) return;
    for (const [id, watch] of this.watches) {
      if (watch.looping) continue;
      watch.looping = true;
      if (watch.input.auto?.text) this.grab.warm?.(watch.input);
      void this.runLoop(id, watch);
    }
  }

  /**
   * The wait before a watched console's next tick: 100 ms from the start of this one, less the
   * time it took, at least 10 ms, with the next start moved onto the clock's grid: the nearest
   * 100 ms beat, or after a tick that ran past it, the next 10 ms step. Every console keeps the
   * same grid, so consoles that watch one source tick together and share its frame
   * (frameShare.ts); one that starts off the beat is on it from its second tick.
   */
  private untilNextTick(started: number): number {
    const { loopMs, leastWaitMs } = autoTiming;
    const now = this.clock();
    const beat = Math.round((started + loopMs) / loopMs) * loopMs;
    const next = beat - now >= leastWaitMs ? beat : Math.ceil((now + leastWaitMs) / leastWaitMs) * leastWaitMs;
    return next - now;
  }

  /**
   * A wait of `ms`, shared with every loop whose wait ends at the same moment: the consoles on one
   * beat wake together, in one pass, and those that watch one source share its frame.
   */
  private waitFor(ms: number): Promise<void> {
    const due = this.clock() + ms;
    let beat = this.beats.get(due);
    if (!beat) {
      beat = this.scheduler.wait(ms).then(() => void this.beats.delete(due));
      this.beats.set(due, beat);
    }
    return beat;
  }

  /** The loop of one console's watch; it ends when auto counting is switched off or the watch goes. */
  private async runLoop(id: string, watch: ConsoleWatch): Promise<void> {
    let troubled = 0;
    try {
      while (this.enabled && this.watches.get(id) === watch) {
        const started = this.clock();
        try {
          await this.tick(id);
        } catch (error) {
          if (import.meta.env.DEV) console.error('auto counting: a tick failed', error);
        }
        troubled = watch.status?.problem ? troubled + 1 : 0;
        const idle = !this.watching(id) || troubled >= autoTiming.failuresBeforeIdle;
        await this.waitFor(idle ? autoTiming.idleLoopMs : this.untilNextTick(started));
      }
    } finally {
      watch.looping = false;
    }
  }

  /** One look at a console: grab, decide, count. */
  async tick(id: string): Promise<void> {
    const watch = this.watches.get(id);
    if (!watch || !this.watching(id)) return;
    this.looks.set(id, (this.looks.get(id) ?? 0) + 1);
    const key = watch.key;
    const seen = await this.look(watch.input);
    // What was taken under other settings never counts.
    if (this.watches.get(id) !== watch || !this.watching(id) || watch.key !== key) return;
    watch.take(seen);
  }

  /** The console's crops and text now, or why there are none. */
  private async look(asked: Input): Promise<Seen> {
    try {
      const result = await this.grab(asked);
      if (result === null) return { grids: null, lines: null, problem: this.explain(null, asked) };
      if (isTextGrab(result)) return { grids: result.grids, lines: result.text, problem: null };
      return { grids: result, lines: null, problem: null };
    } catch (error) {
      return { grids: null, lines: null, problem: this.explain(error, asked) };
    }
  }

  private raise(event: ShinyAlertEvent): void {
    for (const listener of [...this.alertListeners]) {
      try {
        listener(event);
      } catch {
        // One listener's failure does not keep the alert from the others.
      }
    }
  }

  private tell(): void {
    for (const listener of [...this.listeners]) {
      try {
        listener();
      } catch {
        // One listener's failure does not stop the others.
      }
    }
  }
}
