// The auto-count engine: one for the whole app. Every console with a watch gets a loop that, ten
// times a second, takes the console's crops from the frame grabber, decides from the region
// differences or from the text on screen whether an encounter has just begun, and counts it:
// the console's hunt by its step, a tally, or a tally it first starts tracking. One cooldown per
// console; a hunt count waits briefly in case a tally region lights up too. After each count it
// gathers the encounter's colours for the shiny alert, and it remembers the last count for a
// minute so it can be taken back.
import { sharedClock, type Cancel } from '../base/sharedClock';
import type { AutoEngine, AutoStatus, ShinyAlertEvent, TallyCallback, TrackCallback, UndoRecord } from '../hunts/autoEngine';
import type { Input } from '../hunts/consoles';
import type { PressResult } from '../hunts/counting';
import { failureMessage } from './captureClient';
import { isTextGrab, shinyGridKey, type FrameGrab, type Grids } from './captureGrabber';
import { matchPhrase, type PhraseMatch } from './phrases';
import { maxDifference, pictureDifference, regionsByCountsFor, stepRegionDetector, type DetectorState } from './regionMatching';
import { addShinySample, colourHistogram, emptyShinyModel, shinyVerdict, type ColourHistogram, type ShinyModel } from './shinyModel';
import {
  confirmRead,
  endsWithName,
  primedTextDetector,
  stepTextDetector,
  type TextContext,
  type TextDetectorState,
  type UnconfirmedRead,
} from './textCounting';
import type { OcrLine } from './textMatch';
import { decodeReference, type WatchRegion } from '../hunts/watchSettings';

export const autoTiming = {
  /** A watched console's loop period, from the start of one tick to the start of the next. */
  loopMs: 100,
  /** The period of a console that is not watched, or keeps having a problem. */
  idleLoopMs: 2000,
  failuresBeforeIdle: 5,
  /** How long a hunt count waits for a tally region to show. */
  tallyWaitMs: 400,
  /** How long the last count can be taken back. */
  undoMs: 60_000,
  /** Shiny gathering: frames are gathered this long from the first shiny crop, which is awaited this long. */
  gatherMs: 2000,
  /** How long the first shiny crop is awaited after a gift phrase counted. */
  giftGatherMs: 120_000,
  sampleFrames: 5,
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

/** The JSON of everything about a console's shiny box that makes its learned colours useless when it changes. */
export function shinyKey(input: Input): string {
  const watch = input.auto;
  return JSON.stringify([input.huntId, watch?.kind, watch?.source, watch?.shiny?.box ?? null]);
}

type CountedKind = number | null | undefined;
type Sample = readonly ColourHistogram[];

interface ShinyGathering {
  from: number;
  kind: number | null;
  frames: ColourHistogram[];
  seen: number | null;
  window: number;
  /** The hunt the count was for. */
  huntId: string | null;
}

interface ShinyWatchState {
  key: string;
  models: Map<number | null, ShinyModel>;
  gathering: ShinyGathering | null;
  alert: { kind: number | null; sample: Sample } | null;
  stopped: boolean;
}

interface LastCount extends UndoRecord {
  at: number;
}

export type Explain = (error: unknown, input: Input) => string;
/** Counts the console's hunt; `huntId` names the hunt the count was decided for when it may have changed since. */
export type Press = (inputId: string, huntId?: string) => PressResult | null;
/** The waits the engine uses: the shared scheduler, or a fake one in tests. */
export interface EngineScheduler {
  wait(ms: number): Promise<void>;
  after(ms: number, fn: () => void): Cancel;
}

const emptyStatus = (): AutoStatus => ({ difference: null, matching: false, lastCount: null, problem: null, shiny: null });

const defaultExplain: Explain = (error) => (error === null ? 'No picture.' : failureMessage(error));

/** The frames of a sample: all of them up to 5, else 5 spread evenly from the first to the last. */
export function sampleOf(frames: readonly ColourHistogram[]): Sample {
  const n = frames.length;
  if (n <= autoTiming.sampleFrames) return frames.slice();
  return [0, 1, 2, 3, 4].map((i) => frames[Math.floor((i * (n - 1)) / 4)]);
}

export class AutoCounter implements AutoEngine {
  private readonly inputs = new Map<string, Input>();
  private readonly keys = new Map<string, string>();
  private readonly detectors = new Map<string, Map<number | null, DetectorState>>();
  private readonly statuses = new Map<string, AutoStatus>();
  private readonly references = new Map<string, Map<string, Uint8Array>>();
  private readonly loops = new Set<string>();
  private readonly held = new Set<string>();
  private readonly shiny = new Map<string, ShinyWatchState>();
  private readonly pending = new Map<string, { at: number; huntId: string | null }>();
  private readonly texts = new Map<string, TextDetectorState>();
  private readonly unconfirmed = new Map<string, UnconfirmedRead>();
  private textContext: ((input: Input) => TextContext | null) | null = null;
  private pressTrack: TrackCallback | null = null;
  private pressTally: TallyCallback | null = null;
  private readonly alertListeners = new Set<(event: ShinyAlertEvent) => void>();
  private readonly listeners = new Set<() => void>();
  private enabled = false;
  private last: LastCount | null = null;
  private stopUndoWatch: Cancel | null = null;
  /** Ticks that looked at each console, for the CPU benchmark's ticks a second. */
  private readonly looks = new Map<string, number>();

  constructor(
    private readonly grab: FrameGrab,
    private readonly press: Press,
    private readonly clock: () => number = Date.now,
    private readonly loop: boolean = true,
    private readonly explain: Explain = defaultExplain,
    private readonly scheduler: EngineScheduler = sharedClock,
  ) {}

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
      this.commitPending(id);
      if (previous) this.checkGathered(id, previous);
      // The pictures and readings kept so far show what the console watched before.
      this.grab.forget?.(id);
      // A recogniser takes a while to start: have one ready before auto counting is switched on,
      // or the first readings wait for it and the first encounter counts seconds late.
      if (input.auto!.text) this.grab.warm?.(input);
      if (input.auto!.shiny) {
        const shinyKeyNow = shinyKey(input);
        if (this.shiny.get(id)?.key !== shinyKeyNow) {
          this.shiny.set(id, { key: shinyKeyNow, models: new Map(), gathering: null, alert: null, stopped: false });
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
      this.commitPending(id);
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
      for (const id of [...this.pending.keys()]) this.commitPending(id);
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
      this.commitPending(inputId);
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
    const last = this.last;
    if (!last || this.clock() - last.at > autoTiming.undoMs) return null;
    this.last = null;
    this.stopUndoWatch?.();
    this.stopUndoWatch = null;
    this.tell();
    return { inputId: last.inputId, huntId: last.huntId, step: last.step, formId: last.formId };
  }

  get canUndo(): boolean {
    return this.last !== null && this.clock() - this.last.at <= autoTiming.undoMs;
  }

  onTally(callback: TallyCallback): void {
    this.pressTally = callback;
  }

  onTrack(callback: TrackCallback): void {
    this.pressTrack = callback;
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
    const state = this.shiny.get(inputId);
    const alert = state?.alert;
    if (!state || !alert) return;
    if (isShiny) {
      state.stopped = true;
    } else {
      const model = state.models.get(alert.kind) ?? emptyShinyModel();
      state.models.set(alert.kind, addShinySample(model, alert.sample, { answered: true }));
    }
    state.alert = null;
    // A hunt count that was waiting for a tally region when the alert rose is the hunt's.
    this.commitPending(inputId);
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
    const references = this.references.get(id)!;
    const groups: { key: number | null; difference: number }[] = [];
    for (const [countsFor, regions] of regionsByCountsFor(watch.regions)) {
      const differences: number[] = [];
      for (const region of regions) {
        const reference = references.get(region.id);
        if (!reference) continue;
        const crop = grids?.get(region.id);
        differences.push(crop ? pictureDifference(crop, reference) : 1);
      }
      const difference = maxDifference(differences);
      if (difference !== null) groups.push({ key: countsFor, difference });
    }
    if (!grids || groups.length === 0) {
      this.setProblem(id, base, fresh, grids ? null : problem);
      // No picture to look for a tally region in: a hunt count whose wait is over is the hunt's.
      const pending = this.pending.get(id);
      if (pending && this.clock() - pending.at >= autoTiming.tallyWaitMs) this.commitPending(id);
      return;
    }

    const now = this.clock();
    const threshold = watch.threshold;
    const known = this.detectors.get(id);
    const states = new Map<number | null, DetectorState>();
    let candidate: { key: number | null; difference: number } | null = null;
    if (!known) {
      for (const g of groups) states.set(g.key, { showing: g.difference <= threshold, lastCount: null, goneSince: null });
    } else {
      const shared = latestCount(known);
      for (const g of groups) {
        const before = known.get(g.key);
        const state: DetectorState = {
          goneSince: before?.goneSince ?? null,
          showing: before ? before.showing : g.difference <= threshold,
          lastCount: shared,
        };
        const step = stepRegionDetector(state, g.difference, now, watch);
        states.set(g.key, { ...step.state, lastCount: shared });
        if (step.counted && (!candidate || g.difference < candidate.difference)) candidate = g;
      }
    }

    let lastCount = base.lastCount;
    let counted: CountedKind = undefined;
    const hasTallies = groups.some((g) => g.key !== null);
    const pending = this.pending.get(id);
    if (pending !== undefined) {
      candidate = null;
      for (const g of groups) {
        if (g.key !== null && g.difference <= threshold && (!candidate || g.difference < candidate.difference)) candidate = g;
      }
      if (candidate) this.pending.delete(id);
      else if (now - pending.at >= autoTiming.tallyWaitMs) {
        this.pending.delete(id);
        const answer = this.pressFor(id, pending.huntId);
        if (answer) {
          this.remember({ inputId: id, huntId: answer.huntId, step: answer.step, formId: null, at: now });
          lastCount = now;
          counted = null;
        }
      }
    } else if (candidate && candidate.key === null && hasTallies) {
      // Wait a moment: if a tally region lights up too, the encounter is that tally's.
      this.pending.set(id, { at: now, huntId: input.huntId });
      for (const state of states.values()) state.lastCount = now;
      candidate = null;
    }

    if (candidate) {
      const answer =
        candidate.key === null
          ? this.press(id)
          : (this.pressTally?.(id, candidate.key) ?? null);
      if (answer) {
        const step = 'step' in answer && typeof answer.step === 'number' ? answer.step : 1;
        this.remember({ inputId: id, huntId: answer.huntId, step, formId: candidate.key, at: now });
        lastCount = now;
        counted = candidate.key;
        for (const state of states.values()) state.lastCount = now;
      }
    }

    this.detectors.set(id, states);
    const best = Math.min(...groups.map((g) => g.difference));
    const status: AutoStatus = {
      difference: best,
      matching: best <= threshold,
      lastCount,
      problem: null,
      shiny: base.shiny,
    };
    this.statuses.set(id, status);
    this.updateShinyStatus(id);
    this.watchForShiny(id, input, grids, now, counted);
    if (fresh || base.problem !== null || base.matching !== status.matching || base.lastCount !== lastCount) this.tell();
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
    const watch = input.auto!;
    const rule = watch.text!;
    const context = this.textContext?.(input) ?? null;
    if (!grids || !lines || !context) {
      this.setProblem(id, base, fresh, problem ?? autoTexts.gettingReady);
      return;
    }
    const now = this.clock();
    const seen = matchPhrase(rule.phrase, lines, context.names);
    const known = this.texts.get(id);
    let match: PhraseMatch | null = seen;
    if (endsWithName(rule.phrase.template) && !known?.showing) {
      const checked = confirmRead(this.unconfirmed.get(id) ?? null, seen, lines);
      match = checked.match;
      if (checked.stored) this.unconfirmed.set(id, checked.stored);
      else this.unconfirmed.delete(id);
    }

    let countedMatch: PhraseMatch | null = null;
    if (!known) {
      // The first look after a reset only notes what is on screen: an encounter already showing
      // (counted by hand, perhaps) is not counted. The raw match decides, so a name not yet read
      // twice still counts as showing.
      this.texts.set(id, primedTextDetector(seen !== null));
    } else {
      const gift = rule.phrase.kind === 'gift';
      let resetSeen = false;
      if (gift) {
        const reset = context.game?.phrases.find((p) => p.kind === 'reset');
        resetSeen = reset !== undefined && matchPhrase(reset, lines, context.names) !== null;
      }
      const step = stepTextDetector(known, match, now, { cooldownMs: watch.cooldownMs, oncePerReset: gift }, resetSeen);
      this.texts.set(id, step.state);
      if (step.counted) countedMatch = match;
    }

    let lastCount = base.lastCount;
    let counted: CountedKind = undefined;
    let read = base.read;
    if (countedMatch) {
      const speciesId = countedMatch.speciesId;
      const route = context.route(speciesId);
      read = { speciesId, note: route.to === 'ignore' ? route.reason : null };
      if (route.to === 'hunt') {
        const answer = this.press(id);
        if (answer) {
          lastCount = now;
          counted = null;
          this.remember({ inputId: id, huntId: answer.huntId, step: answer.step, formId: null, at: now });
        }
      } else if (route.to === 'tally') {
        const answer = this.pressTally?.(id, route.formId) ?? null;
        if (answer) {
          lastCount = now;
          counted = route.formId;
          this.remember({ inputId: id, huntId: answer.huntId, step: 1, formId: route.formId, at: now });
        }
      } else if (route.to === 'track') {
        lastCount = now;
        counted = route.formId;
        this.track(id, route.formId, now, read);
      }
    }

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

  /** Starts tracking a form and counts it once; runs on its own, its answer only sets the undo. */
  private track(id: string, formId: number, at: number, read: AutoStatus['read']): void {
    const callback = this.pressTrack;
    const failed = () => {
      // The encounter was not counted: say so where the read is shown.
      const status = this.statuses.get(id);
      if (status && status.read === read && read) this.statuses.set(id, { ...status, read: { ...read, note: 'failed' } });
    };
    if (!callback) {
      queueMicrotask(() => {
        failed();
        this.tell();
      });
      return;
    }
    callback(id, formId).then(
      (answer) => {
        if (answer) this.remember({ inputId: id, huntId: answer.huntId, step: 1, formId: answer.formId, at });
        else failed();
        this.tell();
      },
      () => {
        failed();
        this.tell();
      },
    );
  }

  private setProblem(id: string, base: AutoStatus, fresh: boolean, problem: string | null): void {
    const status: AutoStatus = { ...base, problem };
    this.statuses.set(id, status);
    this.updateShinyStatus(id);
    if (fresh || base.problem !== problem) this.tell();
  }

  // Counts

  private remember(last: LastCount): void {
    this.last = last;
    this.stopUndoWatch?.();
    // Nothing else may happen when the minute runs out; the screens must still hear of it.
    const left = last.at + autoTiming.undoMs + 1 - this.clock();
    this.stopUndoWatch = this.scheduler.after(Math.max(0, left), () => {
      this.stopUndoWatch = null;
      this.tell();
    });
  }

  private commitPending(id: string): void {
    const pending = this.pending.get(id);
    if (!pending) return;
    this.pending.delete(id);
    // The console may have been moved to another hunt since: the count belongs to the hunt it was seen for.
    const answer = this.pressFor(id, pending.huntId);
    if (!answer) return;
    const now = this.clock();
    this.remember({ inputId: id, huntId: answer.huntId, step: answer.step, formId: null, at: now });
    const status = this.statuses.get(id);
    if (status) this.statuses.set(id, { ...status, lastCount: now });
    this.tell();
  }

  private pressFor(id: string, huntId: string | null): PressResult | null {
    return huntId === null ? this.press(id) : this.press(id, huntId);
  }

  private forgetDetection(id: string): void {
    this.detectors.delete(id);
    this.texts.delete(id);
    this.unconfirmed.delete(id);
  }

  // The shiny watch

  private watchForShiny(id: string, input: Input, grids: Grids, now: number, counted: CountedKind): void {
    const watch = input.auto!;
    const state = this.shiny.get(id);
    if (!watch.shiny || !state) return;
    const running = state.gathering;
    if (running) {
      const waited = running.seen !== null ? now - running.seen > autoTiming.gatherMs : now - running.from > running.window;
      if ((counted !== undefined || waited) && this.checkGathered(id)) return;
    }
    if (counted !== undefined) {
      state.gathering = {
        from: now,
        kind: counted,
        frames: [],
        seen: null,
        window: watch.text?.phrase.kind === 'gift' ? autoTiming.giftGatherMs : autoTiming.gatherMs,
        huntId: input.huntId,
      };
    }
    const crop = grids.get(shinyGridKey);
    if (state.gathering && crop) {
      state.gathering.seen ??= now;
      state.gathering.frames.push(colourHistogram(crop));
    }
  }

  /** Finishes the console's gathering, if one runs, and judges it; true when that raised an alert. */
  private checkGathered(id: string, settings?: Input): boolean {
    const state = this.shiny.get(id);
    const gathering = state?.gathering;
    if (!state || !gathering) return false;
    state.gathering = null;
    const input = settings ?? this.inputs.get(id);
    const sample = sampleOf(gathering.frames);
    const model = state.models.get(gathering.kind) ?? emptyShinyModel();
    const verdict = shinyVerdict(model, sample, input?.auto?.shiny?.level ?? 'recommended');
    let raised = false;
    if (verdict.verdict === 'different') {
      state.alert = { kind: gathering.kind, sample };
      const event: ShinyAlertEvent = {
        inputId: id,
        huntId: gathering.huntId ?? input?.huntId ?? '',
        formId: gathering.kind,
        distance: verdict.distance ?? 1,
        at: (gathering.seen ?? gathering.from) + 1000,
      };
      for (const listener of [...this.alertListeners]) {
        try {
          listener(event);
        } catch {
          // One listener's failure does not keep the alert from the others.
        }
      }
      raised = true;
    } else if (sample.length > 0) {
      state.models.set(gathering.kind, addShinySample(model, sample));
    }
    this.updateShinyStatus(id);
    this.tell();
    return raised;
  }

  private shinyPart(id: string): AutoStatus['shiny'] {
    const state = this.shiny.get(id);
    if (!state) return null;
    const huntModel = state.models.get(null);
    let learned = huntModel ? huntModel.normals.length : 0;
    if (!huntModel) for (const model of state.models.values()) learned = Math.max(learned, model.normals.length);
    return { learned, alerting: state.alert !== null, stopped: state.stopped };
  }

  private updateShinyStatus(id: string): void {
    const status = this.statuses.get(id);
    if (!status) return;
    const shiny = this.shinyPart(id);
    const before = status.shiny;
    if (before === shiny) return;
    if (before && shiny && before.learned === shiny.learned && before.alerting === shiny.alerting && before.stopped === shiny.stopped) return;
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

/** The references of the enabled regions whose reference decodes, by region id. */
function referencesOf(regions: readonly WatchRegion[]): Map<string, Uint8Array> {
  const references = new Map<string, Uint8Array>();
  for (const region of regions) {
    if (!region.enabled) continue;
    const bytes = decodeReference(region.reference);
    if (bytes) references.set(region.id, bytes);
  }
  return references;
}

/** The latest count over a console's group detectors, or null. */
function latestCount(detectors: ReadonlyMap<number | null, DetectorState>): number | null {
  let latest: number | null = null;
  for (const state of detectors.values()) {
    if (state.lastCount !== null && (latest === null || state.lastCount > latest)) latest = state.lastCount;
  }
  return latest;
}

