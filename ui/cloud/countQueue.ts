// The per-user queue of count, time and tally changes not yet accepted by the desktop API. It keeps
// the deltas in the settings file, delivers them in the background (queueDelivery.ts) and
// subtracts exactly what the API accepted, so nothing counted meanwhile is lost.
//
// A change is shown once its write has ended, kept or failed (or, when the disk hangs, after
// showWaitMs), so what the screen and the tray show is on disk. A change can carry the id of the
// press that made it; the ids of recent presses are kept with the queue, in the same write as
// their change, so a press handed again after the page was loaded again is known (pressIds.ts).
import { sharedClock, type SharedClock } from '../base/sharedClock';
import type { Disk } from '../base/settingsFile';
import type { Cancel } from '../base/sharedClock';
import type { CountQueueApi } from './countQueueApi';
import {
  addPending,
  emptyPending,
  listPending,
  queueKey,
  readPending,
  storedPending,
  subtractPending,
  type PendingChanges,
  type PendingDelta,
} from './pendingChanges';
import { PressIds } from './pressIds';
import { QueueDelivery, sentKeys, type DeliveryHost, type PassResult, type TotalKind } from './queueDelivery';

export { countQueueApi, type CountQueueApi, type CountQueueOps, type QueueAnswer } from './countQueueApi';
export { largestStep, mostSecondsPerCall, type TotalKind } from './queueDelivery';
export { mostPressesKept, pressKeepMs, pressesMember, readPresses } from './pressIds';

export type GoneNotice = { huntId: string; kind: 'gone' };

export const deliveryDelayMs = 1_200;
export const firstRetryMs = 2_000;
export const longestRetryMs = 60_000;
/** How long after a pass held back steps it could not store the queue tries again. */
export const unstoredRetryMs = 2_000;
/** How long a change waits for its write to end before it is shown all the same (a disk that hangs). */
export const showWaitMs = 250;

/**
 * A disk that can make a value from what the file holds of its key at the moment the value is
 * written, with no other write between (see DiskWriter.setFrom).
 */
type DiskFrom = Disk & { setFrom?(key: string, make: (saved: unknown) => unknown): Promise<void> };

function notify<A extends unknown[]>(listeners: Set<(...args: A) => void>, ...args: A): void {
  for (const listener of [...listeners]) {
    try {
      listener(...args);
    } catch {
      // A failing listener must not stop a delivery pass.
    }
  }
}

export class CountQueue {
  queue: PendingChanges = emptyPending();
  retryDelay = 0;
  userId: string | null = null;
  timer: (() => void) | null = null;
  sending: Promise<PassResult> | null = null;

  private readonly listeners = new Set<() => void>();
  private readonly noticeListeners = new Set<(notice: GoneNotice) => void>();
  private readonly totalListeners = new Set<(huntId: string, kind: TotalKind, total: number) => void>();
  private readonly tallyListeners = new Set<(huntId: string, formId: number, total: number) => void>();

  // Every setUser starts a new epoch; a pass, a load or a flush of an older epoch stops changing
  // anything once the user has changed under it.
  private epoch = 0;
  private loading: Promise<void> | null = null;
  private flushing: { epoch: number; run: Promise<void> } | null = null;
  private running: { epoch: number; pass: Promise<PassResult> } | null = null;
  private writes: Promise<void> = Promise.resolve();
  private pendingWrites = 0;
  /** Keys of steps marked as on their way whose marking has not reached the settings file yet. */
  private readonly unstored = new Set<string>();
  private readonly presses: PressIds;
  /** The last write of the queue failed. */
  private diskFailing = false;
  /** Changes whose write has not ended yet: not shown. */
  private readonly unsettled = new Set<{ huntId: string; delta: PendingDelta }>();
  private readonly delivery: QueueDelivery;

  /** Settles once every write of the queue to the settings file so far has landed. */
  whenStored(): Promise<void> {
    return this.writes;
  }

  constructor(
    readonly api: CountQueueApi,
    readonly disk: Disk,
    private readonly clock: SharedClock = sharedClock,
    private readonly newKey: () => string = () => crypto.randomUUID(),
    now: () => number = Date.now,
  ) {
    this.presses = new PressIds(now);
    this.delivery = new QueueDelivery(this.deliveryHost());
  }

  /** What is shown: the queue without the changes whose write has not ended yet. */
  get shown(): PendingChanges {
    let map = this.queue;
    for (const { huntId, delta } of this.unsettled) if (map.has(huntId)) map = subtractPending(map, huntId, delta);
    return map;
  }

  /** Whether the queue of its user has been read, so presses can be told apart from those kept. */
  get ready(): boolean {
    return this.userId !== null && this.loading === null;
  }

  /** Whether the queue's last write that ended reached the settings file. */
  get onDisk(): boolean {
    return !this.diskFailing;
  }

  /** Whether a write of the queue is still on its way (a disk that hangs holds it). */
  get writing(): boolean {
    return this.pendingWrites > 0;
  }

  /** Whether a press of that id has been counted (in this page or in one before it). */
  hasPress(id: string): boolean {
    return this.presses.has(id);
  }

  /** Loads that user's queue (none when null) and delivers what it holds at once. */
  async setUser(userId: string | null): Promise<void> {
    this.cancelTimer();
    this.retryDelay = 0;
    this.userId = userId;
    const epoch = ++this.epoch;
    this.queue = emptyPending();
    this.unstored.clear();
    this.unsettled.clear();
    this.presses.clear();
    if (userId === null) {
      this.loading = null;
      this.changed();
      return;
    }
    const load = this.load(userId, epoch);
    this.loading = load;
    await load;
  }

  private async load(userId: string, epoch: number): Promise<void> {
    let stored: unknown;
    try {
      // Writes still on their way (of this user's last session, too) land before the read.
      await this.writes;
      stored = await this.disk.get(queueKey(userId));
    } catch {
      stored = undefined;
    }
    if (epoch !== this.epoch) return;
    // Changes counted while the stored queue was being read are added on top of it.
    const early = listPending(this.queue);
    let queue = readPending(stored);
    for (const { huntId, ...delta } of early) queue = addPending(queue, huntId, delta);
    this.queue = queue;
    this.presses.load(stored);
    this.loading = null;
    if (early.length > 0) void this.persist(userId, queue);
    this.changed();
    if (queue.size > 0) this.schedule(0);
  }

  /**
   * Adds a change, made by the press of that id when one is given; it is delivered 1.2 s after the
   * last change, or with the next retry. Settles once its write has ended, kept or failed.
   */
  add(huntId: string, delta: PendingDelta, press?: string): Promise<void> {
    const userId = this.userId;
    if (userId === null) return Promise.resolve();
    if (press !== undefined) this.presses.note(press);
    this.queue = addPending(this.queue, huntId, delta);
    const change = { huntId, delta };
    this.unsettled.add(change);
    let cancel: Cancel = () => {};
    const show = () => {
      cancel();
      if (this.unsettled.delete(change)) this.changed();
    };
    cancel = this.clock.after(showWaitMs, show);
    const loading = this.loading;
    const written = loading ? loading.then(() => this.writes) : this.persist(userId, this.queue).then(() => {});
    void written.then(show, show);
    if (this.retryDelay === 0) this.schedule(deliveryDelayMs);
    return written;
  }

  /** The stored form of a queue of this user, with the ids of recent presses. */
  private stored(queue: PendingChanges): Record<string, unknown> {
    return this.presses.storeIn(storedPending(queue));
  }

  /**
   * Delivers now, pass after pass, until the queue is empty or a pass fails. A call made while a
   * flush for the same user runs joins it.
   */
  flush(): Promise<void> {
    this.cancelTimer();
    if (this.flushing?.epoch !== this.epoch) {
      const run: Promise<void> = this.flushAll().finally(() => {
        if (this.flushing?.run === run) this.flushing = null;
      });
      this.flushing = { epoch: this.epoch, run };
    }
    return this.flushing!.run;
  }

  private async flushAll(): Promise<void> {
    const epoch = this.epoch;
    for (;;) {
      const { failed, ended, unstored } = await this.deliver();
      if (failed || ended || unstored || epoch !== this.epoch || this.userId === null || this.queue.size === 0) return;
    }
  }

  /**
   * One delivery pass: joins the running one, or starts one. A pass left running for an earlier
   * user changes nothing more, so it is not waited for.
   */
  private deliver(): Promise<PassResult> {
    this.cancelTimer();
    if (this.running?.epoch !== this.epoch) {
      const pass: Promise<PassResult> = this.send().finally(() => {
        if (this.running?.pass === pass) {
          this.running = null;
          this.sending = null;
        }
      });
      this.running = { epoch: this.epoch, pass };
      this.sending = pass;
    }
    return this.running!.pass;
  }

  onChange(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  onNotice(listener: (notice: GoneNotice) => void): () => void {
    this.noticeListeners.add(listener);
    return () => this.noticeListeners.delete(listener);
  }
  onTotal(listener: (huntId: string, kind: TotalKind, total: number) => void): () => void {
    this.totalListeners.add(listener);
    return () => this.totalListeners.delete(listener);
  }
  onTallyTotal(listener: (huntId: string, formId: number, total: number) => void): () => void {
    this.tallyListeners.add(listener);
    return () => this.tallyListeners.delete(listener);
  }

  changed(): void {
    notify(this.listeners);
  }

  /** Replaces the scheduled delivery with one `ms` from now. */
  schedule(ms: number): void {
    this.cancelTimer();
    const cancel = this.clock.after(ms, () => {
      if (this.timer === cancel) this.timer = null;
      void this.deliver();
    });
    this.timer = cancel;
  }

  private cancelTimer(): void {
    this.timer?.();
    this.timer = null;
  }

  // Writes go out one after another, so the file always ends with the latest queue. Answers
  // whether this queue reached the file; the keys it holds are stored from then on.
  private persist(userId: string, queue: PendingChanges): Promise<boolean> {
    const value = this.stored(queue);
    this.pendingWrites += 1;
    const write = () => this.disk.set(queueKey(userId), value);
    return this.inTurn(write, () => {
      for (const key of sentKeys(queue)) this.unstored.delete(key);
    }).finally(() => (this.pendingWrites -= 1));
  }

  // In turn with the other writes: the queue `make` leaves from what the file holds of it, written
  // with no other write between.
  private persistFrom(userId: string, make: (file: PendingChanges) => boolean): Promise<boolean> {
    const disk = this.disk as DiskFrom;
    return this.inTurn(() =>
      disk.setFrom!(queueKey(userId), (saved) => (make(readPending(saved)) ? this.stored(this.queue) : saved)),
    );
  }

  // Runs `write` after the writes before it; answers whether it reached the file.
  private inTurn(write: () => Promise<unknown>, saved: () => void = () => {}): Promise<boolean> {
    const run = this.writes.then(write).then(
      () => {
        saved();
        this.diskFailing = false;
        return true;
      },
      () => {
        this.diskFailing = true;
        return false;
      },
    );
    this.writes = run.then(() => {});
    return run;
  }

  private deliveryHost(): DeliveryHost {
    return {
      api: this.api,
      getQueue: () => this.queue,
      setQueue: (queue) => {
        this.queue = queue;
      },
      unstored: this.unstored,
      diskFailing: () => this.diskFailing,
      canWriteFrom: () => (this.disk as DiskFrom).setFrom !== undefined,
      newKey: () => this.newKey(),
      persist: (userId, queue) => this.persist(userId, queue),
      persistFrom: (userId, make) => this.persistFrom(userId, make),
      tellTotal: (huntId, kind, total) => notify(this.totalListeners, huntId, kind, total),
      tellTally: (huntId, formId, total) => notify(this.tallyListeners, huntId, formId, total),
      tellGone: (huntId) => notify(this.noticeListeners, { huntId, kind: 'gone' }),
    };
  }

  /** One delivery pass over a snapshot of the queue. */
  async send(): Promise<PassResult> {
    const epoch = this.epoch;
    if (this.loading) await this.loading;
    const userId = this.userId;
    if (userId === null || epoch !== this.epoch) return { failed: false, ended: true };
    const result = await this.delivery.run(userId, () => epoch !== this.epoch);
    if (result.ended) return result;
    if (result.unstored) return this.stopUnstored(result.failed);
    // The listeners hear of the pass with the pause it leads to.
    if (result.failed) {
      this.backOff();
      this.schedule(this.retryDelay);
    } else {
      this.retryDelay = 0;
      if (this.queue.size > 0) this.schedule(deliveryDelayMs);
    }
    this.changed();
    return { failed: result.failed, ended: false };
  }

  // What neither could be written nor may go unwritten waits; the delivery is tried again soon,
  // and the retry pause of a failed delivery is kept as it was.
  private stopUnstored(failed: boolean): PassResult {
    if (failed) this.backOff();
    this.schedule(this.retryDelay > 0 ? this.retryDelay : unstoredRetryMs);
    this.changed();
    return { failed, ended: false, unstored: true };
  }

  private backOff(): void {
    this.retryDelay = this.retryDelay === 0 ? firstRetryMs : Math.min(this.retryDelay * 2, longestRetryMs);
  }
}
