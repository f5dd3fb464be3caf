// Every count, whatever its source (key, hotkey, tray, console, auto counter), ends in one of three
// operations: `count` for the current hunt, `pressInput` for a console's hunt and `countTally`
// for one tally. Each adds a delta to the count queue and never waits for the network. Also here:
// the hunt timer, whose seconds reach the queue, and the quit routine that drains the queue.
import { endedAtKey, type Disk } from '../base/settingsFile';
import type { Cancel } from '../base/sharedClock';
import { isUuid } from '../cloud/pendingChanges';
import type { Core } from './corePorts';
import { addSessionCount, huntOfInput } from '../model/consoles';
import {
  countStep,
  longestTickGapS,
  newHuntTimer,
  takeWholeSeconds,
  tallyStep,
  tickTimer,
  timerFlushS,
  timerTickMs,
  type CountSource,
  type Direction,
  type HuntTimer,
  type PressResult,
} from '../model/counting';
import { shownCount } from '../model/huntRecords';
import { countStepOf } from '../model/settingsRecord';

/** The longest the quit routine waits for the count queue. */
export const quitWaitMs = 8000;

/**
 * How long a press that came before it could be counted (the page starting, the user or the hunt
 * list not known yet) waits to be counted once they are.
 */
export const pressHoldMs = 30_000;
/** The most presses that wait so. */
export const mostHeldPresses = 1000;

const ignore = () => {};

/**
 * The settings-file key of a user's running timer: its hunt and `since`, the moment from which the
 * seconds it has not queued yet count (milliseconds since the epoch). Stored as the timer changes
 * (it starts, hands a minute to the queue, skips a gap, stops), not as it ticks: its seconds are
 * worked out from `since`. Staged without saving: the queue's next save or the shell on its way
 * out writes it. A page loaded again runs the timer on from it; a start after the app ended by its
 * own way but without the quit (the X display went) queues what it had timed until then.
 */
export const timerKey = (userId: string) => `timer:${userId}`;

/**
 * The most seconds a stored timer gives after its `since`: a page that ticks hands each minute to
 * the queue and stores a new `since`, so a longer stretch had no ticks (a page that was down, a
 * machine asleep), and a gap that long counts for nothing, as between ticks.
 */
const mostLeftMs = (timerFlushS + longestTickGapS) * 1000;

/** The moment from which a timer's seconds not yet queued count. */
const sinceOf = (timer: HuntTimer) => Math.round(timer.lastTick - timer.unsaved * 1000);

/** The longest the quit routine waits for its notification to go out. */
const notifyWaitMs = 2000;
/** What the quit says when the disk could not take everything: where the counts went. */
export const unsavedAtQuit = {
  sent: "Velmora couldn't save to disk before it quit, but every count reached your account.",
  kept: "Velmora couldn't save everything to disk before it quit, but your counts are saved on this computer and go to your account at the next start.",
  lost: "Velmora couldn't save to disk or reach your account before it quit, so the counts it could neither save nor send are lost.",
} as const;

/** A count queue that can say when its stored copy has caught up with its changes. */
interface StoredQueue {
  whenStored?: () => Promise<void>;
}

const saved = Promise.resolve();

export class Counting {
  private readonly countUpListeners = new Set<(huntId: string) => void>();
  private repeat: Cancel | null = null;
  private held: { run: () => Promise<void>; until: number; done: () => void }[] = [];
  /** The timer that ran when the page before this one ended: its hunt and its `since`. */
  private timedBefore: { huntId: string; since: number } | null = null;
  /** The `since` of the stored timer. */
  private keptSince: number | null = null;

  constructor(private readonly core: Core) {}

  // A press that cannot be counted yet waits until it can (bounded); once signed out, it is
  // dropped. Answers null when it need not wait, else what settles once it has been counted and
  // saved, or dropped.
  private heldBack(run: () => Promise<void>): Promise<void> | null {
    const core = this.core;
    if (core.readyToCount()) return null;
    if (!core.mayCount() || this.held.length >= mostHeldPresses) return saved;
    return new Promise<void>((done) => this.held.push({ run, until: core.deps.now() + pressHoldMs, done }));
  }

  /** Counts the presses that waited, in the order they came, once they can be. */
  replayHeld(): void {
    if (this.held.length === 0 || !this.core.readyToCount()) return;
    const now = this.core.deps.now();
    for (const { run, until, done } of this.held.splice(0)) {
      if (until >= now) run().then(done, done);
      else done();
    }
  }

  // A press handed again (its page ended before the shell heard it was saved) that was counted.
  private counted(press: string | undefined): boolean {
    return press !== undefined && (this.core.queue()?.hasPress(press) ?? false);
  }

  /**
   * Counts the current hunt one step up or down; `press` is the id of the press that asks, when
   * it came from the shell. Settles once the count is saved (or its save failed).
   */
  count(direction: Direction, press?: string): Promise<void> {
    const held = this.heldBack(() => this.count(direction, press));
    if (held) return held;
    const core = this.core;
    const settings = core.state().settings;
    const queue = core.queue();
    const hunt = core.current();
    if (!settings || !queue || !hunt || this.counted(press)) return saved;
    const delta = countStep(hunt.count, queue.queue, hunt.id, direction, countStepOf(settings, hunt.id));
    if (delta === 0) return saved;
    const written = queue.add(hunt.id, { count: delta }, press);
    if (settings.sound) core.deps.sounds.click();
    if (delta > 0) this.emitCountUp(hunt.id);
    return written;
  }

  /**
   * Counts a console's hunt by its step; null when the console has no active hunt. `forHunt` names the hunt when the
   * count was decided before the console's hunt may have changed; it is counted only while it is still active.
   */
  pressInput(inputId: string, source: CountSource = 'hand', forHunt?: string): PressResult | null {
    return this.pressInputSaving(inputId, source, forHunt).result;
  }

  /** A console's hotkey: counts as pressInput does; settles once the count is saved (or its save failed). */
  pressInputKey(inputId: string, press?: string): Promise<void> {
    return this.pressInputSaving(inputId, 'hand', undefined, press).written;
  }

  private pressInputSaving(
    inputId: string,
    source: CountSource,
    forHunt?: string,
    press?: string,
  ): { result: PressResult | null; written: Promise<void> } {
    const none = { result: null, written: saved };
    if (source === 'hand') {
      const held = this.heldBack(() => this.pressInputSaving(inputId, source, forHunt, press).written);
      if (held) return { result: null, written: held };
    }
    const core = this.core;
    const state = core.state();
    const queue = core.queue();
    if (!state.settings || !queue || this.counted(press)) return none;
    const active = new Set(state.hunts.map((h) => h.id));
    const huntId =
      forHunt === undefined ? huntOfInput(state.inputs, active, inputId) : active.has(forHunt) ? forHunt : null;
    if (huntId === null) return none;
    const step = countStepOf(state.settings, huntId);
    const written = queue.add(huntId, { count: step }, press);
    core.commit({ sessionCounts: addSessionCount(core.state().sessionCounts, inputId, step) });
    if (state.settings.sound) core.deps.sounds.click();
    if (source === 'hand') this.emitCountUp(huntId);
    return { result: { huntId, step }, written };
  }

  /** Counts one tally by one; false when nothing was counted. */
  countTally(huntId: string, formId: number, direction: Direction, source: CountSource = 'hand'): boolean {
    const core = this.core;
    const queue = core.queue();
    const tally = core
      .state()
      .tallies.get(huntId)
      ?.find((t) => t.formId === formId);
    if (!queue || !tally) return false;
    const delta = tallyStep(tally.count, queue.queue, huntId, formId, direction);
    if (delta === 0) return false;
    void queue.add(huntId, { tallies: { [String(formId)]: delta } });
    if (core.state().settings?.sound && source === 'hand') core.deps.sounds.click();
    return true;
  }

  /** The auto counter's tally: one more of that form on the console's hunt. */
  autoTally(inputId: string, formId: number): { huntId: string; formId: number } | null {
    const state = this.core.state();
    const huntId = huntOfInput(state.inputs, new Set(state.hunts.map((h) => h.id)), inputId);
    if (huntId === null || !this.countTally(huntId, formId, 1, 'auto')) return null;
    this.core.commit({ sessionCounts: addSessionCount(this.core.state().sessionCounts, inputId, 1) });
    return { huntId, formId };
  }

  /** Takes back the auto counter's last count of that hunt, within its minute. */
  undoAuto(huntId: string): void {
    const core = this.core;
    const record = core.auto.undo(huntId);
    const queue = core.queue();
    if (!record || !queue) return;
    const hunt = core.state().hunts.find((h) => h.id === record.huntId);
    if (!hunt) return;
    if (record.formId !== null) {
      if (this.countTally(hunt.id, record.formId, -1, 'auto')) {
        core.commit({ sessionCounts: addSessionCount(core.state().sessionCounts, record.inputId, -1) });
      }
      return;
    }
    const back = Math.min(record.step, shownCount(hunt.count, queue.queue, hunt.id));
    if (back === 0) return;
    void queue.add(hunt.id, { count: -back });
    core.commit({ sessionCounts: addSessionCount(core.state().sessionCounts, record.inputId, -back) });
  }

  onCountUp(listener: (huntId: string) => void): () => void {
    this.countUpListeners.add(listener);
    return () => this.countUpListeners.delete(listener);
  }

  private emitCountUp(huntId: string): void {
    for (const listener of [...this.countUpListeners]) {
      try {
        listener(huntId);
      } catch {
        // One listener's failure does not stop the others.
      }
    }
  }

  toggleTimer(): void {
    if (
      this.heldBack(async () => {
        this.toggleTimer();
      })
    )
      return;
    if (this.core.state().timer) {
      this.pauseTimer();
      return;
    }
    const hunt = this.core.current();
    if (!hunt) return;
    this.startTimer(newHuntTimer(hunt.id, this.core.deps.now()));
  }

  private startTimer(timer: HuntTimer): void {
    this.stopRepeat();
    this.keepTimed(timer);
    this.core.commit({ timer });
    this.repeat = this.core.deps.clock.every(timerTickMs, () => this.tick());
  }

  private tick(): void {
    const core = this.core;
    const timer = core.state().timer;
    const queue = core.queue();
    if (!timer) return this.stopRepeat();
    let ticked = tickTimer(timer, core.deps.now());
    if (ticked.unsaved >= timerFlushS && queue) {
      const taken = takeWholeSeconds(ticked);
      ticked = taken.timer;
      // Staged before the queue's save, which writes both: never the same seconds twice.
      this.keepTimed(ticked);
      void queue.add(ticked.huntId, { seconds: taken.seconds });
    } else if (sinceOf(ticked) !== this.keptSince) {
      // A gap that counts for nothing moved its `since`.
      this.keepTimed(ticked);
    }
    core.commit({ timer: ticked });
  }

  /** Stops the timer, its whole seconds going to the count queue; the fraction is dropped. */
  pauseTimer(): void {
    const core = this.core;
    const timer = core.state().timer;
    const queue = core.queue();
    if (!timer || !queue) return;
    const { seconds } = takeWholeSeconds(tickTimer(timer, core.deps.now()));
    this.keepTimed(null);
    if (seconds > 0) void queue.add(timer.huntId, { seconds });
    this.stopRepeat();
    core.commit({ timer: null });
  }

  /** Stops the timer without keeping its seconds (its hunt is gone). */
  dropTimer(): void {
    this.keepTimed(null);
    this.stopRepeat();
    this.core.commit({ timer: null });
  }

  // The running timer as stored for the queue's user: its hunt and `since`, or nothing.
  private keepTimed(timer: HuntTimer | null): void {
    const userId = this.core.queue()?.userId ?? null;
    if (userId === null) return;
    this.keptSince = timer && sinceOf(timer);
    this.core.stage(timerKey(userId), timer && { huntId: timer.huntId, since: this.keptSince });
  }

  /**
   * Reads the timer of the user that ran when the last page ended: what it had timed until the app
   * ended by its own way (the settings file's endedAt), when that came after, is queued, and the rest
   * is kept for resumeTimer. Settles once the stored timer is read.
   */
  async restoreTimerSeconds(disk: Disk, userId: string): Promise<void> {
    let stored: unknown, ended: unknown;
    try {
      [stored, ended] = await Promise.all([disk.get(timerKey(userId)), disk.get(endedAtKey)]);
    } catch {
      return;
    }
    const queue = this.core.queue();
    if (typeof stored !== 'object' || stored === null || queue?.userId !== userId) return;
    const { huntId, since, seconds } = stored as { huntId?: unknown; since?: unknown; seconds?: unknown };
    if (!isUuid(huntId)) return;
    this.core.stage(timerKey(userId), null);
    // A timer stored before its `since` was kept holds its whole seconds.
    if (typeof since !== 'number' || !Number.isFinite(since)) {
      if (Number.isSafeInteger(seconds) && (seconds as number) > 0)
        void queue.add(huntId, { seconds: seconds as number });
      return;
    }
    let from = since;
    if (typeof ended === 'number' && ended > since) {
      const timed = Math.floor(Math.min(ended - since, mostLeftMs) / 1000);
      if (timed > 0) void queue.add(huntId, { seconds: timed });
      from = since + timed * 1000;
    }
    this.timedBefore = { huntId, since: from };
  }

  /**
   * The page was loaded again after its process ended: the timer that ran then runs on on its hunt,
   * with the seconds since its `since` (the time the page was down counted, up to a gap's bound). Once.
   */
  resumeTimer(): void {
    const before = this.timedBefore;
    if (!before || this.core.state().timer) return;
    this.timedBefore = null;
    const now = this.core.deps.now();
    const unsaved = Math.min(Math.max(0, now - before.since), mostLeftMs) / 1000;
    this.startTimer({ huntId: before.huntId, startedAt: before.since, lastTick: now, unsaved });
  }

  private stopRepeat(): void {
    this.repeat?.();
    this.repeat = null;
  }

  /**
   * Pauses the timer, then waits for the count queue to drain, at most 8 s. Answers whether
   * everything set to the settings file reached the disk by then (a disk that hangs has not).
   */
  async prepareToRestart(): Promise<boolean> {
    this.pauseTimer();
    const queue = this.core.queue();
    if (!queue) return true;
    let cancel: Cancel = ignore;
    let stored = false;
    const timeUp = new Promise<void>((resolve) => {
      cancel = this.core.after(quitWaitMs, resolve);
    });
    try {
      await Promise.race([queue.flush().catch(ignore), timeUp]);
      // What is still undelivered stays in the settings file; its last write lands before leaving,
      // and a disk that could not take it is given the rest of the wait.
      const written = (queue as StoredQueue).whenStored?.().catch(ignore) ?? Promise.resolve();
      await Promise.race([written.then(() => (stored = true)), timeUp]);
      const saving = this.core.saving();
      if (saving?.behind) await Promise.race([saving.whenSaved(), timeUp]);
      return stored && !saving?.behind;
    } finally {
      cancel();
    }
  }

  /** Drains what it can and ends the process with exit code 0. */
  async quitApp(): Promise<void> {
    // Counts the auto counter still holds back go to the queue before it drains.
    this.core.auto.setEnabled(false);
    const saved = await this.prepareToRestart();
    if (!saved) await this.tellUnsaved();
    await this.core.deps.shell.exit(0).catch(ignore);
  }

  // The window is about to go: a desktop notification is the one word that stays. The counts were
  // sent (none waits), kept (the queue's last write reached the file), or lost with the process.
  private async tellUnsaved(): Promise<void> {
    const queue = this.core.queue();
    const behind = this.core.saving()?.behind ?? false;
    let text: string = unsavedAtQuit.lost;
    if (!queue || queue.queue.size === 0) text = unsavedAtQuit.sent;
    else if (queue.onDisk && !queue.writing) text = unsavedAtQuit.kept;
    if (!behind && text === unsavedAtQuit.kept) return;
    let cancel: Cancel = ignore;
    const timeUp = new Promise<void>((resolve) => {
      cancel = this.core.after(notifyWaitMs, resolve);
    });
    try {
      await Promise.race([this.core.deps.shell.notify('Velmora', text).catch(ignore), timeUp]);
    } finally {
      cancel();
    }
  }
}
