// A console's shiny watch: after each count it gathers the colours of the encounter's shiny box,
// then judges them against the colours it learned from earlier encounters of the same kind. A
// sample that looks different raises the alert; one that looks normal is learned.
import type { AutoStatus, ShinyAlertEvent } from '../../model/autoEngine';
import type { Input } from '../../model/consoles';
import {
  addShinySample,
  colourHistogram,
  emptyShinyModel,
  shinyVerdict,
  type ColourHistogram,
  type ShinyModel,
} from './shinyModel';

/** What was counted in a tick: a tally's form, the hunt (null), or nothing (undefined). */
export type CountedKind = number | null | undefined;
type Sample = readonly ColourHistogram[];

export const shinyTiming = {
  /** Frames are gathered this long from the first shiny crop, which is awaited this long. */
  gatherMs: 2000,
  /** How long the first shiny crop is awaited after a gift phrase counted. */
  giftGatherMs: 120_000,
  sampleFrames: 5,
} as const;

interface ShinyGathering {
  from: number;
  kind: number | null;
  frames: ColourHistogram[];
  seen: number | null;
  window: number;
  /** The hunt the count was for. */
  huntId: string | null;
}

/** The JSON of everything about a console's shiny box that makes its learned colours useless when it changes. */
export function shinyKey(input: Input): string {
  const watch = input.auto;
  return JSON.stringify([input.huntId, watch?.kind, watch?.source, watch?.shiny?.box ?? null]);
}

/** The frames of a sample: all of them up to 5, else 5 spread evenly from the first to the last. */
export function sampleOf(frames: readonly ColourHistogram[]): Sample {
  const n = frames.length;
  if (n <= shinyTiming.sampleFrames) return frames.slice();
  return [0, 1, 2, 3, 4].map((i) => frames[Math.floor((i * (n - 1)) / 4)]);
}

export class ShinyWatch {
  models = new Map<number | null, ShinyModel>();
  /** Moves on each time the models learn: what is kept of them for a page loaded again follows it. */
  revision = 0;
  gathering: ShinyGathering | null = null;
  alert: { kind: number | null; sample: Sample } | null = null;
  stopped = false;

  constructor(readonly key: string) {}

  /** Whether a running gathering is over: a count came, or its frames or its wait ran out. */
  gatheringOver(now: number, counted: CountedKind): boolean {
    const running = this.gathering;
    if (!running) return false;
    const waited =
      running.seen !== null ? now - running.seen > shinyTiming.gatherMs : now - running.from > running.window;
    return counted !== undefined || waited;
  }

  /** Starts a gathering for what was just counted, and adds the tick's shiny crop to the gathering. */
  gather(input: Input, now: number, counted: CountedKind, crop: Uint8Array | undefined): void {
    if (counted !== undefined) {
      this.gathering = {
        from: now,
        kind: counted,
        frames: [],
        seen: null,
        window: input.auto?.text?.phrase.kind === 'gift' ? shinyTiming.giftGatherMs : shinyTiming.gatherMs,
        huntId: input.huntId,
      };
    }
    if (this.gathering && crop) {
      this.gathering.seen ??= now;
      this.gathering.frames.push(colourHistogram(crop));
    }
  }

  /**
   * Ends the running gathering and judges it: the alert's event when its colours look different
   * (the watch then waits for the answer), else null, the colours learned as normal.
   */
  judge(inputId: string, input: Input | undefined): ShinyAlertEvent | null {
    const gathering = this.gathering;
    if (!gathering) return null;
    this.gathering = null;
    const sample = sampleOf(gathering.frames);
    const model = this.models.get(gathering.kind) ?? emptyShinyModel();
    const verdict = shinyVerdict(model, sample, input?.auto?.shiny?.level ?? 'recommended');
    if (verdict.verdict === 'different') {
      this.alert = { kind: gathering.kind, sample };
      return {
        inputId,
        huntId: gathering.huntId ?? input?.huntId ?? '',
        formId: gathering.kind,
        distance: verdict.distance ?? 1,
        at: (gathering.seen ?? gathering.from) + 1000,
      };
    }
    if (sample.length > 0) this.learn(gathering.kind, addShinySample(model, sample));
    return null;
  }

  /** Takes the user's answer to the alert: a shiny stops the watch, a normal one is learned. */
  answer(isShiny: boolean): boolean {
    const alert = this.alert;
    if (!alert) return false;
    if (isShiny) {
      this.stopped = true;
    } else {
      const model = this.models.get(alert.kind) ?? emptyShinyModel();
      this.learn(alert.kind, addShinySample(model, alert.sample, { answered: true }));
    }
    this.alert = null;
    return true;
  }

  private learn(kind: number | null, model: ShinyModel): void {
    this.models.set(kind, model);
    this.revision += 1;
  }

  /** Takes back the models a watch of the same shiny box had learned, when this one has learned nothing yet. */
  takeBack(models: Map<number | null, ShinyModel>): boolean {
    if (this.revision > 0) return false;
    this.models = models;
    this.revision = 1;
    return true;
  }

  /** The shiny part of the console's status. */
  part(): NonNullable<AutoStatus['shiny']> {
    const huntModel = this.models.get(null);
    let learned = huntModel ? huntModel.normals.length : 0;
    if (!huntModel) for (const model of this.models.values()) learned = Math.max(learned, model.normals.length);
    return { learned, alerting: this.alert !== null, stopped: this.stopped };
  }
}
