// The auto-count engine: one for the whole app. Every console with a watch gets a loop that, ten
// times a second, takes the console's crops from the frame grabber, decides from the region
// differences or from the text on screen whether an encounter has just begun, and counts it:
// the console's hunt by its step, a tally, or a tally it first starts tracking. One cooldown per
// console; a hunt count waits briefly in case a tally region lights up too. After each count it
// gathers the encounter's colours for the shiny alert, and it remembers the last count for a
// minute so it can be taken back.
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
import { isTextGrab, shinyGridKey, type FrameGrab, type Grids } from './captureGrabber';
import { groupDifferences, referencesOf, stepGroups, type GroupDetectors } from './regionWatch';
import { ShinyWatch, shinyKey, shinyTiming, type CountedKind } from './shinyWatch';
import type { TextContext } from './textCounting';
import type { OcrLine } from './textMatch';
import { TextWatch } from './textWatch';

export type { EngineScheduler, Press } from './autoCounts';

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

export const autoTexts = {
  everyBoxOff: 'Every box is off.',
  gettingReady: 'Getting ready to read the screen…',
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
const emptyStatus = (): AutoStatus => ({
  difference: null,
  matching: false,
  lastCount: null,
  problem: null,
  shiny: null,
});

const defaultExplain: Explain = (error) => (error === null ? 'No picture.' : failureMessage(error));

export class AutoCounter implements AutoEngine {
  private readonly inputs = new Map<string, Input>();
  private readonly keys = new Map<string, string>();
  private readonly detectors = new Map<string, GroupDetectors>();
  private readonly statuses = new Map<string, AutoStatus>();
  private readonly references = new Map<string, Map<string, Uint8Array>>();
  private readonly loops = new Set<string>();
  private readonly held = new Set<string>();
  private readonly shiny = new Map<string, ShinyWatch>();
  private readonly texts = new Map<string, TextWatch>();
  private textContext: ((input: Input) => TextContext | null) | null = null;
  private readonly alertListeners = new Set<(event: ShinyAlertEvent) => void>();
  private readonly listeners = new Set<() => void>();
  private enabled = false;
  private readonly counts: AutoCounts;
  /** Ticks that looked at each console, for the CPU benchmark's ticks a second. */
  private readonly looks = new Map<string, number>();

  constructor(
    private readonly grab: FrameGrab,
    press: Press,
    private readonly clock: () => number = Date.now,
    private readonly loop: boolean = true,
    private readonly explain: Explain = defaultExplain,
    private readonly scheduler: EngineScheduler = sharedClock,
  ) {
    this.counts = new AutoCounts(press, clock, scheduler, this.statuses, () => this.tell());
  }

  // Settings and switches

  setInputs(inputs: Input[]): void {
    const next = new Map<string, Input>();
    for (const input of inputs) if (input.auto) next.set(input.id, input);
    for (const [id, input] of next) {
      const key = watchKey(input);
      if (this.keys.get(id) === key) continue;
      const previous = this.inputs.get(id);
      this.forgetDetection(id);
      this.keys.set(id, key);
      this.references.set(id, referencesOf(input.auto!.regions));
      this.inputs.set(id, input);
      this.counts.commitPending(id);
      if (previous) this.checkGathered(id, previous);
      // The pictures and readings kept so far show what the console watched before.
      this.grab.forget?.(id);
      // A recogniser takes a while to start: have one ready before auto counting is switched on,
      // or the first readings wait for it and the first encounter counts seconds late.
      if (input.auto!.text) this.grab.warm?.(input);
      if (input.auto!.shiny) {
        const shinyKeyNow = shinyKey(input);
        if (this.shiny.get(id)?.key !== shinyKeyNow) {
          this.shiny.set(id, new ShinyWatch(shinyKeyNow));
        }
      } else {
        this.shiny.delete(id);
      }
      this.updateShinyStatus(id);
      if (this.references.get(id)!.size === 0 && !input.auto!.text) {
        this.statuses.set(id, { ...emptyStatus(), problem: autoTexts.everyBoxOff, shiny: this.shinyPart(id) });
      } else if (this.statuses.get(id)?.problem === autoTexts.everyBoxOff) {
        this.statuses.delete(id);
      }
    }
    for (const id of [...this.inputs.keys()]) {
      if (next.has(id)) continue;
      // A console that lost its watch still gets the hunt count it was waiting to make.
      this.counts.commitPending(id);
      this.inputs.delete(id);
      this.keys.delete(id);
      this.forgetDetection(id);
      this.references.delete(id);
      this.statuses.delete(id);
      this.shiny.delete(id);
      this.grab.forget?.(id);
    }
    for (const [id, input] of next) this.inputs.set(id, input);
    this.tell();
    this.startLoops();
  }

  setEnabled(on: boolean): void {
    if (on === this.enabled) return;
    if (on) {
      for (const id of this.inputs.keys()) this.forgetDetection(id);
      for (const [id, state] of this.shiny) {
        state.stopped = false;
        this.updateShinyStatus(id);
      }
    } else {
      this.counts.commitAll();
      for (const id of this.shiny.keys()) this.checkGathered(id);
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
      this.checkGathered(inputId);
      this.held.add(inputId);
    } else if (this.held.delete(inputId)) {
      this.forgetDetection(inputId);
    }
    this.tell();
  }

  // What the screens read

  status(): Record<string, AutoStatus> {
    return Object.fromEntries(this.statuses);
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  }

  undo(): UndoRecord | null {
    const taken = this.counts.undo();
    if (taken) this.tell();
    return taken;
  }

  get canUndo(): boolean {
    return this.counts.canUndo;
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
    if (!this.shiny.get(inputId)?.answer(isShiny)) return;
    // A hunt count that was waiting for a tally region when the alert rose is the hunt's.
    this.counts.commitPending(inputId);
    this.detectors.delete(inputId);
    this.updateShinyStatus(inputId);
    this.tell();
    this.startLoops();
  }

  /** How many ticks have looked at each console so far. */
  ticksSoFar(): Record<string, number> {
    return Object.fromEntries(this.looks);
  }

  // The loop

  /** Whether the console is looked at now. */
  watching(id: string): boolean {
    const input = this.inputs.get(id);
    const watch = input?.auto;
    if (!this.enabled || !input || !watch || watch.paused || input.huntId === null || this.held.has(id)) return false;
    const shiny = this.shiny.get(id);
    if (shiny && (shiny.alert !== null || shiny.stopped)) return false;
    return (this.references.get(id)?.size ?? 0) > 0 || watch.text !== null;
  }

  private startLoops(): void {
    if (!this.loop || !this.enabled) return;
    for (const [id, input] of this.inputs) {
      if (this.loops.has(id)) continue;
      this.loops.add(id);
      if (input.auto?.text) this.grab.warm?.(input);
      void this.runLoop(id);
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

  private async runLoop(id: string): Promise<void> {
    let troubled = 0;
    try {
      while (this.enabled && this.inputs.has(id)) {
        const started = this.clock();
        try {
          await this.tick(id);
        } catch (error) {
          if (import.meta.env.DEV) console.error('auto counting: a tick failed', error);
        }
        troubled = this.statuses.get(id)?.problem ? troubled + 1 : 0;
        const idle = !this.watching(id) || troubled >= autoTiming.failuresBeforeIdle;
        await this.scheduler.wait(idle ? autoTiming.idleLoopMs : this.untilNextTick(started));
      }
    } finally {
      this.loops.delete(id);
    }
  }

  /** One look at a console: grab, decide, count. */
  async tick(id: string): Promise<void> {
    if (!this.watching(id)) return;
    this.looks.set(id, (this.looks.get(id) ?? 0) + 1);
    const asked = this.inputs.get(id)!;
    const key = this.keys.get(id);
    let grids: Grids | null = null;
    let lines: readonly OcrLine[] | null = null;
    let problem: string | null = null;
    try {
      const result = await this.grab(asked);
      if (result === null) problem = this.explain(null, asked);
      else if (isTextGrab(result)) {
        grids = result.grids;
        lines = result.text;
      } else grids = result;
    } catch (error) {
      problem = this.explain(error, asked);
    }
    // What was taken under other settings never counts.
    if (!this.watching(id) || this.keys.get(id) !== key) return;
    const input = this.inputs.get(id)!;
    const fresh = !this.statuses.has(id);
    const base = this.statuses.get(id) ?? emptyStatus();
    if (input.auto!.text) this.textTick(id, input, base, fresh, grids, lines, problem);
    else this.regionTick(id, input, base, fresh, grids, problem);
  }

  private regionTick(
    id: string,
    input: Input,
    base: AutoStatus,
    fresh: boolean,
    grids: Grids | null,
    problem: string | null,
  ): void {
    const watch = input.auto!;
    const groups = groupDifferences(watch.regions, this.references.get(id)!, grids);
    if (!grids || groups.length === 0) {
      this.setProblem(id, base, fresh, grids ? null : problem);
      this.counts.commitIfWaited(id);
      return;
    }

    const now = this.clock();
    const { states, counted: stepped } = stepGroups(this.detectors.get(id), groups, now, watch);
    const counted = this.counts.countRegions(id, input, groups, states, stepped, now);
    const lastCount = counted !== undefined ? now : base.lastCount;

    this.detectors.set(id, states);
    const best = Math.min(...groups.map((g) => g.difference));
    const status: AutoStatus = {
      difference: best,
      matching: best <= watch.threshold,
      lastCount,
      problem: null,
      shiny: base.shiny,
    };
    this.statuses.set(id, status);
    this.updateShinyStatus(id);
    this.watchForShiny(id, input, grids, now, counted);
    if (fresh || base.problem !== null || base.matching !== status.matching || base.lastCount !== lastCount)
      this.tell();
  }

  private textTick(
    id: string,
    input: Input,
    base: AutoStatus,
    fresh: boolean,
    grids: Grids | null,
    lines: readonly OcrLine[] | null,
    problem: string | null,
  ): void {
    const context = this.textContext?.(input) ?? null;
    if (!grids || !lines || !context) {
      this.setProblem(id, base, fresh, problem ?? autoTexts.gettingReady);
      return;
    }
    const now = this.clock();
    const texts = this.texts.get(id) ?? new TextWatch();
    this.texts.set(id, texts);
    const { match, counted: countedMatch } = texts.read(input.auto!.text!, input.auto!.cooldownMs, lines, context, now);

    let counted: CountedKind = undefined;
    let read = base.read;
    if (countedMatch) {
      const speciesId = countedMatch.speciesId;
      const route = context.route(speciesId);
      read = { speciesId, note: route.to === 'ignore' ? route.reason : null };
      counted = this.counts.countRead(id, route, now, read);
    }
    const lastCount = counted !== undefined ? now : base.lastCount;

    const status: AutoStatus = {
      difference: match ? 0 : 1,
      matching: match !== null,
      lastCount,
      problem: null,
      shiny: base.shiny,
      read,
    };
    this.statuses.set(id, status);
    this.updateShinyStatus(id);
    this.watchForShiny(id, input, grids, now, counted);
    if (
      fresh ||
      base.problem !== null ||
      base.matching !== status.matching ||
      base.lastCount !== lastCount ||
      base.read !== read
    ) {
      this.tell();
    }
  }

  private setProblem(id: string, base: AutoStatus, fresh: boolean, problem: string | null): void {
    const status: AutoStatus = { ...base, problem };
    this.statuses.set(id, status);
    this.updateShinyStatus(id);
    if (fresh || base.problem !== problem) this.tell();
  }

  private forgetDetection(id: string): void {
    this.detectors.delete(id);
    this.texts.delete(id);
  }

  // The shiny watch

  private watchForShiny(id: string, input: Input, grids: Grids, now: number, counted: CountedKind): void {
    const state = this.shiny.get(id);
    if (!input.auto!.shiny || !state) return;
    if (state.gatheringOver(now, counted) && this.checkGathered(id)) return;
    state.gather(input, now, counted, grids.get(shinyGridKey));
  }

  /** Finishes the console's gathering, if one runs, and judges it; true when that raised an alert. */
  private checkGathered(id: string, settings?: Input): boolean {
    const state = this.shiny.get(id);
    if (!state?.gathering) return false;
    const event = state.judge(id, settings ?? this.inputs.get(id));
    if (event) {
      for (const listener of [...this.alertListeners]) {
        try {
          listener(event);
        } catch {
          // One listener's failure does not keep the alert from the others.
        }
      }
    }
    this.updateShinyStatus(id);
    this.tell();
    return event !== null;
  }

  private shinyPart(id: string): AutoStatus['shiny'] {
    return this.shiny.get(id)?.part() ?? null;
  }

  private updateShinyStatus(id: string): void {
    const status = this.statuses.get(id);
    if (!status) return;
    const shiny = this.shinyPart(id);
    const before = status.shiny;
    if (before === shiny) return;
    if (
      before &&
      shiny &&
      before.learned === shiny.learned &&
      before.alerting === shiny.alerting &&
      before.stopped === shiny.stopped
    )
      return;
    this.statuses.set(id, { ...status, shiny });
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
