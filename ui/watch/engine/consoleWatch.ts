// One console's watch, as the auto-count engine keeps it: the settings it watches by, its region,
// text and shiny watches, and the status the screens read. A tick's look at the console (its crops, the text read off them, or a problem) comes in
// through `take`; the watch decides from it, counts through the engine's counts, gathers the
// encounter's colours and tells the engine what the screens must hear. The loop, the switch and
// the listeners stay with the engine.
import type { AutoStatus, ShinyAlertEvent } from '../../model/autoEngine';
import type { Input } from '../../model/consoles';
import type { AutoCounts } from './autoCounts';
import { shinyGridKey } from '../capture/captureGrabber';
import type { Grids } from '../regions/regionMatching';
import { RegionGroupWatch } from '../regions/regionWatch';
import { ShinyWatch, shinyKey, type CountedKind } from '../shiny/shinyWatch';
import type { TextContext } from '../text/textCounting';
import type { OcrLine } from '../text/textMatch';
import { TextWatch } from '../text/textWatch';

export const autoTexts = {
  everyBoxOff: 'Every box is off.',
  gettingReady: 'Getting ready to read the screen…',
} as const;

/** What one tick saw of a console: its crops and the text read off them, or why there are none. */
export interface Seen {
  grids: Grids | null;
  lines: readonly OcrLine[] | null;
  problem: string | null;
}

/** What a console's watch uses of the engine. */
export interface WatchHost {
  readonly counts: AutoCounts;
  clock(): number;
  textContext(input: Input): TextContext | null;
  /** Hands a shiny alert to the engine's listeners. */
  raise(event: ShinyAlertEvent): void;
  /** Tells the engine's listeners that something they show changed. */
  tell(): void;
}

const emptyStatus = (): AutoStatus => ({
  difference: null,
  matching: false,
  lastCount: null,
  problem: null,
  shiny: null,
});

export class ConsoleWatch {
  input: Input;
  /** The JSON of the settings the detection was reset for (the engine's `watchKey`). */
  key: string;
  regions: RegionGroupWatch;
  /** The text watch; none until the first reading after a reset. */
  text: TextWatch | null = null;
  shiny: ShinyWatch | null = null;
  /** What the screens read of the console; none until its first tick, unless every box is off. */
  status: AutoStatus | null = null;
  /** Whether a loop runs for this watch. */
  looping = false;

  constructor(
    readonly id: string,
    input: Input,
    key: string,
    private readonly host: WatchHost,
  ) {
    this.input = input;
    this.key = key;
    this.regions = new RegionGroupWatch(input.auto!.regions);
  }

  /** Takes settings that reset the detection; the status and the learned shiny colours stay. */
  rewatch(input: Input, key: string): void {
    this.forgetDetection();
    this.key = key;
    this.regions = new RegionGroupWatch(input.auto!.regions);
    this.input = input;
  }

  forgetDetection(): void {
    this.regions.reset();
    this.text = null;
  }

  /** Keeps the learned shiny colours while the shiny box stays, starts afresh when it moved, drops them without one. */
  keepShinyFor(input: Input): void {
    if (input.auto!.shiny) {
      const key = shinyKey(input);
      if (this.shiny?.key !== key) this.shiny = new ShinyWatch(key);
    } else {
      this.shiny = null;
    }
    this.updateShinyStatus();
  }

  /** Says so when the watch has nothing left to look at, and stops saying so when it has. */
  markBoxesOff(): void {
    if (!this.regions.hasReferences && !this.input.auto!.text) {
      this.status = { ...emptyStatus(), problem: autoTexts.everyBoxOff, shiny: this.shinyPart() };
    } else if (this.status?.problem === autoTexts.everyBoxOff) {
      this.status = null;
    }
  }

  /** Whether the watch itself wants looking at: not paused, on a hunt, not alerting or stopped, with something to watch. */
  watchable(): boolean {
    const watch = this.input.auto;
    if (!watch || watch.paused || this.input.huntId === null) return false;
    const shiny = this.shiny;
    if (shiny && (shiny.alert !== null || shiny.stopped)) return false;
    return this.regions.hasReferences || watch.text !== null;
  }

  /** Decides from one tick's look, counts what it shows, and updates the status. */
  take(seen: Seen): void {
    const fresh = this.status === null;
    const base = this.status ?? emptyStatus();
    if (this.input.auto!.text) this.textTick(base, fresh, seen);
    else this.regionTick(base, fresh, seen.grids, seen.problem);
  }

  private regionTick(base: AutoStatus, fresh: boolean, grids: Grids | null, problem: string | null): void {
    const { host, input } = this;
    const watch = input.auto!;
    const groups = this.regions.groups(watch.regions, grids);
    if (!grids || groups.length === 0) {
      this.setProblem(base, fresh, grids ? null : problem);
      host.counts.commitIfWaited(this.id);
      return;
    }

    const now = host.clock();
    const { states, counted: stepped } = this.regions.step(groups, now, watch);
    const counted = host.counts.countRegions(this.id, input, groups, states, stepped, now);
    const lastCount = counted !== undefined ? now : base.lastCount;

    this.regions.detectors = states;
    const best = Math.min(...groups.map((g) => g.difference));
    const status: AutoStatus = {
      difference: best,
      matching: best <= watch.threshold,
      lastCount,
      problem: null,
      shiny: base.shiny,
    };
    this.status = status;
    this.updateShinyStatus();
    this.watchForShiny(input, grids, now, counted);
    if (fresh || base.problem !== null || base.matching !== status.matching || base.lastCount !== lastCount)
      host.tell();
  }

  private textTick(base: AutoStatus, fresh: boolean, { grids, lines, problem }: Seen): void {
    const { host, input } = this;
    const context = host.textContext(input);
    if (!grids || !lines || !context) {
      this.setProblem(base, fresh, problem ?? autoTexts.gettingReady);
      return;
    }
    const now = host.clock();
    const texts = this.text ?? new TextWatch();
    this.text = texts;
    const { match, counted: countedMatch } = texts.read(input.auto!.text!, input.auto!.cooldownMs, lines, context, now);

    let counted: CountedKind = undefined;
    let read = base.read;
    if (countedMatch) {
      const speciesId = countedMatch.speciesId;
      const route = context.route(speciesId);
      read = { speciesId, note: route.to === 'ignore' ? route.reason : null };
      counted = host.counts.countRead(this.id, route, now, read);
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
    this.status = status;
    this.updateShinyStatus();
    this.watchForShiny(input, grids, now, counted);
    if (
      fresh ||
      base.problem !== null ||
      base.matching !== status.matching ||
      base.lastCount !== lastCount ||
      base.read !== read
    ) {
      host.tell();
    }
  }

  private setProblem(base: AutoStatus, fresh: boolean, problem: string | null): void {
    this.status = { ...base, problem };
    this.updateShinyStatus();
    if (fresh || base.problem !== problem) this.host.tell();
  }

  // The shiny watch

  private watchForShiny(input: Input, grids: Grids, now: number, counted: CountedKind): void {
    const state = this.shiny;
    if (!input.auto!.shiny || !state) return;
    if (state.gatheringOver(now, counted) && this.checkGathered()) return;
    state.gather(input, now, counted, grids.get(shinyGridKey));
  }

  /**
   * Finishes the console's gathering, if one runs, and judges it by `settings` (by default the
   * ones watched now); true when that raised an alert.
   */
  checkGathered(settings?: Input): boolean {
    const state = this.shiny;
    if (!state?.gathering) return false;
    const event = state.judge(this.id, settings ?? this.input);
    if (event) this.host.raise(event);
    this.updateShinyStatus();
    this.host.tell();
    return event !== null;
  }

  /** Takes the user's answer to the shiny alert; false when none was raised. */
  answerShinyAlert(isShiny: boolean): boolean {
    return this.shiny?.answer(isShiny) ?? false;
  }

  shinyPart(): AutoStatus['shiny'] {
    return this.shiny?.part() ?? null;
  }

  /** Puts the shiny watch's part into the status when what it shows changed. */
  updateShinyStatus(): void {
    const status = this.status;
    if (!status) return;
    const shiny = this.shinyPart();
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
    this.status = { ...status, shiny };
  }
}
