// What the auto-count engine's counts do: a console's hunt counted by its step, a tally, or a
// tally it first starts tracking; a hunt count held back briefly in case a tally region lights up
// too; and each hunt's last count kept for a minute so it can be taken back on that hunt's screen.
import type { Cancel } from '../../base/sharedClock';
import type { AutoStatus, TallyCallback, TrackCallback, UndoRecord } from '../../model/autoEngine';
import type { Input } from '../../model/consoles';
import type { PressResult } from '../../model/counting';
import { closestTally, type GroupDetectors, type RegionGroup } from '../regions/regionWatch';
import type { CountedKind } from '../shiny/shinyWatch';
import type { TextContext } from '../text/textCounting';

export const countTiming = {
  /** How long a hunt count waits for a tally region to show. */
  tallyWaitMs: 400,
  /** How long a hunt's last count can be taken back. */
  undoMs: 60_000,
} as const;

/** Counts the console's hunt; `huntId` names the hunt the count was decided for when it may have changed since. */
export type Press = (inputId: string, huntId?: string) => PressResult | null;
/** The waits the engine uses: the shared scheduler, or a fake one in tests. */
export interface EngineScheduler {
  wait(ms: number): Promise<void>;
  after(ms: number, fn: () => void): Cancel;
}

type Route = ReturnType<TextContext['route']>;

/** The engine's console statuses, by console: a count made later updates a console's status. */
export interface StatusBook {
  get(id: string): AutoStatus | undefined;
  set(id: string, status: AutoStatus): void;
}

interface LastCount extends UndoRecord {
  at: number;
}

export class AutoCounts {
  pressTrack: TrackCallback | null = null;
  pressTally: TallyCallback | null = null;
  private readonly pending = new Map<string, { at: number; huntId: string | null }>();
  /**
   * The last count of each hunt, with the wait that tells the screens when its minute is over.
   * Kept per hunt: with consoles on several hunts, one hunt's screen must never take back another's.
   */
  private readonly last = new Map<string, { count: LastCount; expiry: Cancel }>();

  /**
   * `statuses` are the engine's console statuses, which a count made later updates; `changed`
   * tells the engine's listeners.
   */
  constructor(
    private readonly press: Press,
    private readonly clock: () => number,
    private readonly scheduler: EngineScheduler,
    private readonly statuses: StatusBook,
    private readonly changed: () => void,
  ) {}

  /**
   * Makes the count a tick's region groups decided, and returns what it counted. A hunt count
   * waits a moment first when the console has tally regions: if one lights up too, the encounter
   * is that tally's.
   */
  countRegions(
    id: string,
    input: Input,
    groups: readonly RegionGroup[],
    states: GroupDetectors,
    stepped: RegionGroup | null,
    now: number,
  ): CountedKind {
    let candidate = stepped;
    let counted: CountedKind = undefined;
    const pending = this.pending.get(id);
    if (pending !== undefined) {
      candidate = closestTally(groups, input.auto!.threshold);
      if (candidate) this.pending.delete(id);
      else if (now - pending.at >= countTiming.tallyWaitMs) {
        this.pending.delete(id);
        const answer = this.pressFor(id, pending.huntId);
        if (answer) {
          this.remember({ inputId: id, huntId: answer.huntId, step: answer.step, formId: null, at: now });
          counted = null;
        }
      }
    } else if (candidate && candidate.key === null && groups.some((g) => g.key !== null)) {
      this.pending.set(id, { at: now, huntId: input.huntId });
      for (const state of states.values()) state.lastCount = now;
      candidate = null;
    }
    if (!candidate) return counted;
    const answer = candidate.key === null ? this.press(id) : (this.pressTally?.(id, candidate.key) ?? null);
    if (!answer) return counted;
    const step = 'step' in answer && typeof answer.step === 'number' ? answer.step : 1;
    this.remember({ inputId: id, huntId: answer.huntId, step, formId: candidate.key, at: now });
    for (const state of states.values()) state.lastCount = now;
    return candidate.key;
  }

  /** Counts a read where its route sends it, and returns what it counted. */
  countRead(id: string, route: Route, now: number, read: AutoStatus['read']): CountedKind {
    if (route.to === 'hunt') {
      const answer = this.press(id);
      if (!answer) return undefined;
      this.remember({ inputId: id, huntId: answer.huntId, step: answer.step, formId: null, at: now });
      return null;
    }
    if (route.to === 'tally') {
      const answer = this.pressTally?.(id, route.formId) ?? null;
      if (!answer) return undefined;
      this.remember({ inputId: id, huntId: answer.huntId, step: 1, formId: route.formId, at: now });
      return route.formId;
    }
    if (route.to === 'track') {
      this.track(id, route.formId, now, read);
      return route.formId;
    }
    return undefined;
  }

  /** A hunt count whose wait is over with no picture to look for a tally region in is the hunt's. */
  commitIfWaited(id: string): void {
    const pending = this.pending.get(id);
    if (pending && this.clock() - pending.at >= countTiming.tallyWaitMs) this.commitPending(id);
  }

  /** Makes the hunt count the console waits to make, if one waits. */
  commitPending(id: string): void {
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
    this.changed();
  }

  commitAll(): void {
    for (const id of [...this.pending.keys()]) this.commitPending(id);
  }

  /** Takes the hunt's last count back while its minute lasts: what it was, or null. */
  undo(huntId: string): UndoRecord | null {
    if (!this.canUndo(huntId)) return null;
    const { count, expiry } = this.last.get(huntId)!;
    expiry();
    this.last.delete(huntId);
    return { inputId: count.inputId, huntId: count.huntId, step: count.step, formId: count.formId };
  }

  canUndo(huntId: string): boolean {
    const last = this.last.get(huntId);
    return last !== undefined && this.clock() - last.count.at <= countTiming.undoMs;
  }

  /** Starts tracking a form and counts it once; runs on its own, its answer only sets the undo. */
  private track(id: string, formId: number, at: number, read: AutoStatus['read']): void {
    const callback = this.pressTrack;
    const failed = () => {
      // The encounter was not counted: say so where the read is shown.
      const status = this.statuses.get(id);
      if (status && status.read === read && read)
        this.statuses.set(id, { ...status, read: { ...read, note: 'failed' } });
    };
    if (!callback) {
      queueMicrotask(() => {
        failed();
        this.changed();
      });
      return;
    }
    callback(id, formId).then(
      (answer) => {
        if (answer) this.remember({ inputId: id, huntId: answer.huntId, step: 1, formId: answer.formId, at });
        else failed();
        this.changed();
      },
      () => {
        failed();
        this.changed();
      },
    );
  }

  private remember(count: LastCount): void {
    this.last.get(count.huntId)?.expiry();
    // Nothing else may happen when the minute runs out; the screens must still hear of it.
    const left = count.at + countTiming.undoMs + 1 - this.clock();
    const expiry = this.scheduler.after(Math.max(0, left), () => {
      if (this.last.get(count.huntId)?.count === count) this.last.delete(count.huntId);
      this.changed();
    });
    this.last.set(count.huntId, { count, expiry });
  }

  private pressFor(id: string, huntId: string | null): PressResult | null {
    return huntId === null ? this.press(id) : this.press(id, huntId);
  }
}
