// The per-user queue of count, time and tally changes not yet accepted by the desktop API. It keeps
// the deltas in the settings file, delivers them in the background and subtracts exactly what
// the API accepted, so nothing counted meanwhile is lost.
//
// Every step goes out under an idempotency key. The key and the step are written to the stored
// entry before the request leaves; until an answer comes back, the step is sent again only as it
// stands and with the same key (after a lost answer, a timeout, a quit or a crash), so the API
// applies it once. Changes made meanwhile wait in the entry beside it.
//
// When the queue cannot be written (a full disk), what it holds still goes to the API, except what
// the file holds already: that part waits for the next start (or for the disk), and the rest, kept
// nowhere but here, goes out now, so nothing is delivered twice and nothing waits to be lost.
//
// A change is shown once its write has ended, kept or failed (or, when the disk hangs, after
// showWaitMs), so what the screen and the tray show is on disk. A change can carry the id of the
// press that made it; the ids of recent presses are kept with the queue, in the same write as
// their change, so a press handed again after the page was loaded again is known.
import { sharedClock, type SharedClock } from '../base/sharedClock';
import type { Disk } from '../base/settingsFile';
import type { Cancel } from '../base/sharedClock';
import type { DataResult } from './dataResult';
import {
  addPending,
  clearSent,
  dropPending,
  emptyPending,
  listPending,
  markSent,
  queueKey,
  type SentStep,
  readPending,
  sentStep,
  storedPending,
  subtractPending,
  type PendingChange,
  type PendingChanges,
  type PendingDelta,
  type StepKind,
} from './pendingChanges';

export interface QueueAnswer {
  total: number | null;
  failed: boolean;
}

/** Each call carries its step's idempotency key; an API that ignores it behaves as without. */
export interface CountQueueOps {
  bump(huntId: string, delta: number, key?: string): Promise<QueueAnswer>;
  addTime(huntId: string, seconds: number, key?: string): Promise<QueueAnswer>;
  tally(huntId: string, formId: number, step: number, key?: string): Promise<QueueAnswer>;
}

export interface CountQueueApi extends CountQueueOps {
  forUser?(userId: string): CountQueueOps;
}

export type GoneNotice = { huntId: string; kind: 'gone' };
export type TotalKind = 'count' | 'time';

export const deliveryDelayMs = 1_200;
export const firstRetryMs = 2_000;
export const longestRetryMs = 60_000;
export const largestStep = 100_000;
export const mostSecondsPerCall = 86_400;
/** How long after a pass held back steps it could not store the queue tries again. */
export const unstoredRetryMs = 2_000;
/** How long a change waits for its write to end before it is shown all the same (a disk that hangs). */
export const showWaitMs = 250;
/** How long the ids of presses counted are kept with the queue, and at most how many. */
export const pressKeepMs = 5 * 60_000;
export const mostPressesKept = 500;
/** The member of a stored queue that holds the ids of recent presses (no hunt id looks like it). */
export const pressesMember = 'presses';

/**
 * A disk that can make a value from what the file holds of its key at the moment the value is
 * written, with no other write between (see DiskWriter.setFrom).
 */
type DiskFrom = Disk & { setFrom?(key: string, make: (saved: unknown) => unknown): Promise<void> };

/** The ids of presses a stored queue holds, with when each was counted. */
export function readPresses(stored: unknown): Map<string, number> {
  const presses = new Map<string, number>();
  const member =
    typeof stored === 'object' && stored !== null ? (stored as Record<string, unknown>)[pressesMember] : null;
  if (typeof member !== 'object' || member === null || Array.isArray(member)) return presses;
  for (const [id, at] of Object.entries(member)) {
    if (id.length > 0 && id.length <= 100 && typeof at === 'number' && Number.isFinite(at)) presses.set(id, at);
  }
  return presses;
}

/** The amount of a kind of step in an entry. */
function amountOf(entry: PendingChange | undefined, kind: StepKind): number {
  if (!entry) return 0;
  if (typeof kind === 'object') return entry.tallies?.[kind.form] ?? 0;
  return kind === 'count' ? entry.count : entry.seconds;
}

interface RpcClient {
  rpc(name: string, args?: Record<string, unknown>, options?: { idempotencyKey?: string }): Promise<DataResult>;
}

function answerOf(result: DataResult): QueueAnswer {
  if (result.error) return { total: null, failed: true };
  return { total: typeof result.data === 'number' ? result.data : null, failed: false };
}

function opsOver(client: RpcClient): CountQueueOps {
  return {
    bump: async (huntId, delta, key) =>
      answerOf(await client.rpc('bump_hunt', { p_id: huntId, p_delta: delta }, { idempotencyKey: key })),
    addTime: async (huntId, seconds, key) =>
      answerOf(await client.rpc('add_hunt_time', { p_id: huntId, p_seconds: seconds }, { idempotencyKey: key })),
    tally: async (huntId, formId, step, key) =>
      answerOf(
        await client.rpc('add_hunt_tally', { p_hunt: huntId, p_form: formId, p_step: step }, { idempotencyKey: key }),
      ),
  };
}

/** The queue's delivery calls over the data client's remote procedures. */
export function countQueueApi(client: RpcClient & { forUser?(userId: string): RpcClient }): CountQueueApi {
  const api: CountQueueApi = opsOver(client);
  const forUser = client.forUser;
  if (forUser) api.forUser = (userId) => opsOver(forUser.call(client, userId));
  return api;
}

const clamp = (n: number, most: number) => Math.max(-most, Math.min(most, n));

/** `unstored`: the pass held back a step that neither could be written nor may go unwritten. */
type PassResult = { failed: boolean; ended: boolean; unstored?: boolean };

/** The keys of the steps on their way in a queue. */
function sentKeys(queue: PendingChanges): string[] {
  const keys: string[] = [];
  for (const { sending } of queue.values()) {
    if (sending?.count) keys.push(sending.count.key);
    if (sending?.seconds) keys.push(sending.seconds.key);
    for (const step of Object.values(sending?.tallies ?? {})) keys.push(step.key);
  }
  return keys;
}

function notify<A extends unknown[]>(listeners: Set<(...args: A) => void>, ...args: A): void {
  for (const listener of [...listeners]) {
    try {
      listener(...args);
    } catch {
      // A failing listener must not stop a delivery pass.
    }
  }
}

/** One delivery pass: whose queue it delivers, whether the queue moved on meanwhile, and whether a call failed. */
interface Pass {
  userId: string;
  moved: () => boolean;
  failed: boolean;
  unstored: boolean;
}

type PendingEntry = ReturnType<typeof listPending>[number];

/** One kind of step of a hunt, how it goes out, and how its accepted answer changes the queue. */
interface Delivery {
  kind: StepKind;
  amount: number;
  most: number;
  send: (step: number, key: string) => Promise<QueueAnswer>;
  /** Takes an accepted step off the queue; 'gone' when the hunt is no longer there. */
  settle: (step: number, total: number | null) => 'next' | 'gone';
}

/** A call's answer; a call that throws has failed. */
async function answerOfCall(send: () => Promise<QueueAnswer>): Promise<QueueAnswer> {
  try {
    return await send();
  } catch {
    return { total: null, failed: true };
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
  /** Keys of steps marked as on their way whose marking has not reached the settings file yet. */
  private readonly unstored = new Set<string>();
  /** Ids of presses counted lately, with when; stored with the queue. */
  private presses = new Map<string, number>();
  /** The last write of the queue failed. */
  private diskFailing = false;
  /** Keys of steps answered in this run (lately): a file that still holds one will not apply it again. */
  private readonly answered = new Set<string>();
  /** Changes whose write has not ended yet: not shown. */
  private readonly unsettled = new Set<{ huntId: string; delta: PendingDelta }>();

  /** Settles once every write of the queue to the settings file so far has landed. */
  whenStored(): Promise<void> {
    return this.writes;
  }

  constructor(
    readonly api: CountQueueApi,
    readonly disk: Disk,
    private readonly clock: SharedClock = sharedClock,
    private readonly newKey: () => string = () => crypto.randomUUID(),
    private readonly now: () => number = Date.now,
  ) {}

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
    this.presses = new Map();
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
    this.presses = new Map([...readPresses(stored), ...this.presses]);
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
    if (press !== undefined) this.notePress(press);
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

  private notePress(id: string): void {
    const now = this.now();
    for (const [kept, at] of this.presses) {
      if (now - at <= pressKeepMs && this.presses.size < mostPressesKept) break;
      this.presses.delete(kept);
    }
    this.presses.set(id, now);
  }

  /** The stored form of a queue of this user, with the ids of recent presses. */
  private stored(queue: PendingChanges): Record<string, unknown> {
    const value: Record<string, unknown> = storedPending(queue);
    if (this.presses.size > 0) value[pressesMember] = Object.fromEntries(this.presses);
    return value;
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
    const run = this.writes
      .then(() => this.disk.set(queueKey(userId), value))
      .then(
        () => {
          for (const key of sentKeys(queue)) this.unstored.delete(key);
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

  /** One delivery pass over a snapshot of the queue. */
  async send(): Promise<PassResult> {
    const epoch = this.epoch;
    if (this.loading) await this.loading;
    const userId = this.userId;
    if (userId === null || epoch !== this.epoch) return { failed: false, ended: true };
    const ops = this.api.forUser ? this.api.forUser(userId) : this.api;
    const pass: Pass = { userId, moved: () => epoch !== this.epoch, failed: false, unstored: false };

    for (const entry of listPending(this.queue)) {
      const { huntId } = entry;
      for (const kind of ['count', 'seconds'] as const) {
        if (!this.queue.has(huntId)) break;
        const next = await this.settleStep(pass, huntId, this.totalDelivery(ops, entry, kind));
        if (next === 'gone') break;
        if (next !== 'next') return next;
      }
      // The tallies of the snapshot, and any whose step is still on its way although its amount
      // has since come back to zero.
      const onTheirWay = Object.keys(this.queue.get(huntId)?.sending?.tallies ?? {});
      const forms = [...new Set([...Object.keys(entry.tallies ?? {}), ...onTheirWay])].sort(
        (a, b) => Number(a) - Number(b),
      );
      for (const form of forms) {
        if (!this.queue.has(huntId)) break;
        const next = await this.settleStep(pass, huntId, this.tallyDelivery(ops, entry, form));
        if (next !== 'next' && next !== 'gone') return next;
      }
    }

    if (pass.unstored) return this.stopUnstored(pass.failed);
    this.changed();
    if (pass.failed) {
      this.backOff();
      this.schedule(this.retryDelay);
    } else {
      this.retryDelay = 0;
      if (this.queue.size > 0) this.schedule(deliveryDelayMs);
    }
    return { failed: pass.failed, ended: false };
  }

  /** A hunt's count or its seconds: a hunt the API no longer has is dropped from the queue. */
  private totalDelivery(ops: CountQueueOps, entry: PendingEntry, kind: 'count' | 'seconds'): Delivery {
    const { huntId } = entry;
    const count = kind === 'count';
    return {
      kind,
      amount: count ? entry.count : entry.seconds,
      most: count ? largestStep : mostSecondsPerCall,
      send: (step, key) => (count ? ops.bump(huntId, step, key) : ops.addTime(huntId, step, key)),
      settle: (step, total) => {
        if (total === null) {
          this.queue = dropPending(this.queue, huntId);
          return 'gone';
        }
        this.queue = clearSent(
          subtractPending(this.queue, huntId, count ? { count: step } : { seconds: step }),
          huntId,
          kind,
        );
        // Told in the same turn as the subtraction, so the shown value never steps back.
        notify(this.totalListeners, huntId, count ? 'count' : 'time', total);
        return 'next';
      },
    };
  }

  /** One tally of a hunt: a tally the API no longer has gives up what waits for it. */
  private tallyDelivery(ops: CountQueueOps, entry: PendingEntry, form: string): Delivery {
    const { huntId } = entry;
    const formId = Number(form);
    return {
      kind: { form },
      amount: entry.tallies?.[form] ?? 0,
      most: largestStep,
      send: (step, key) => ops.tally(huntId, formId, step, key),
      settle: (step, total) => {
        const taken = total === null ? (this.queue.get(huntId)?.tallies?.[form] ?? 0) : step;
        this.queue = clearSent(subtractPending(this.queue, huntId, { tallies: { [form]: taken } }), huntId, { form });
        if (total !== null) notify(this.tallyListeners, huntId, formId, total);
        return 'next';
      },
    };
  }

  /**
   * Delivers one step and settles its answer: 'next' to go on, 'gone' when the hunt is gone,
   * or the pass's result when the pass must stop.
   */
  private async settleStep(pass: Pass, huntId: string, delivery: Delivery): Promise<'next' | 'gone' | PassResult> {
    const outcome = await this.deliverStep(pass, huntId, delivery);
    if (outcome === 'moved') return { failed: pass.failed, ended: true };
    if (outcome === 'unstored') {
      pass.unstored = true;
      return 'next';
    }
    if (outcome === null) return 'next';
    const { step, answer, key } = outcome;
    if (answer.failed) {
      pass.failed = true;
      return 'next';
    }
    this.answered.add(key);
    if (this.answered.size > mostPressesKept) this.answered.delete(this.answered.values().next().value as string);
    const next = delivery.settle(step, answer.total);
    await this.persist(pass.userId, this.queue);
    if (pass.moved()) return { failed: pass.failed, ended: true };
    if (next === 'gone') notify(this.noticeListeners, { huntId, kind: 'gone' });
    return next;
  }

  // Sends one step of a kind: the step already on its way (again, with its key), or a new one
  // of `amount`, whose key is stored before it goes out. Answers the step and the answer, or
  // null when there was nothing to send.
  private async deliverStep(
    pass: Pass,
    huntId: string,
    { kind, amount, most, send }: Delivery,
  ): Promise<{ step: number; answer: QueueAnswer; key: string } | 'moved' | 'unstored' | null> {
    let sent = sentStep(this.queue, huntId, kind);
    if (!sent && this.diskFailing && amount !== 0 && (this.disk as DiskFrom).setFrom) {
      // The disk failed the last time: the step is made from what the file holds, or none.
      sent = (await this.markUnstored(pass, huntId, kind, most)) ?? undefined;
      if (pass.moved()) return 'moved';
      // When the disk took that write after all, a step is marked as usual below.
      if (!sent && this.diskFailing) return 'unstored';
    }
    if (!sent) {
      if (amount === 0) return null;
      sent = { key: this.newKey(), n: clamp(amount, most) };
      this.queue = markSent(this.queue, huntId, kind, sent);
      this.unstored.add(sent.key);
      const stored = await this.persist(pass.userId, this.queue);
      if (pass.moved()) return 'moved';
      if (!stored) {
        // Marked in memory, not on disk: taken back (the disk may still be written as it was
        // before), and the step is made again from what the file holds.
        this.queue = clearSent(this.queue, huntId, kind);
        this.unstored.delete(sent.key);
        sent = (await this.markUnstored(pass, huntId, kind, most)) ?? undefined;
        if (pass.moved()) return 'moved';
        if (!sent) return 'unstored';
      }
    } else if (this.unstored.has(sent.key)) {
      // A step marked while the disk failed goes out as it stands, written or not.
      await this.persist(pass.userId, this.queue);
      if (pass.moved()) return 'moved';
    }
    const { key, n } = sent;
    const answer = await answerOfCall(() => send(n, key));
    if (pass.moved()) return 'moved';
    return { step: n, answer, key };
  }

  /**
   * Marks a step while the disk fails, made in the same write as the marking from what the file
   * holds of the queue at that moment: only the part of the amount no stored copy would send
   * again (the amount less what the file holds of it, less a step of the file's that was
   * answered meanwhile). Answers the step, or null when there is none, or when the disk cannot
   * tell what the file holds.
   */
  private async markUnstored(pass: Pass, huntId: string, kind: StepKind, most: number): Promise<SentStep | null> {
    const disk = this.disk as DiskFrom;
    if (!disk.setFrom) return null;
    let made: SentStep | null = null;
    let run!: Promise<boolean>;
    const key = this.newKey();
    this.writes = this.writes.then(() => {
      run = disk.setFrom!(queueKey(pass.userId), (saved) => {
        if (pass.moved()) return saved;
        const file = readPending(saved);
        const fileStep = sentStep(file, huntId, kind);
        const answered = fileStep && this.answered.has(fileStep.key) ? fileStep.n : 0;
        const loose = clamp(
          amountOf(this.queue.get(huntId), kind) - (amountOf(file.get(huntId), kind) - answered),
          most,
        );
        if (loose !== 0 && !sentStep(this.queue, huntId, kind)) {
          made = { key, n: loose };
          this.queue = markSent(this.queue, huntId, kind, made);
          this.unstored.add(key);
        }
        return this.stored(this.queue);
      }).then(
        () => {
          this.diskFailing = false;
          return true;
        },
        () => {
          this.diskFailing = true;
          return false;
        },
      );
      return run.then(() => {});
    });
    await this.writes;
    const stored = await run;
    const step = made as SentStep | null;
    if (stored && step) this.unstored.delete(step.key);
    return step;
  }

  // What neither could be written nor may go unwritten waits; the delivery is tried again soon,
  // and the retry pause of a failed delivery is kept as it was.
  private stopUnstored(failed: boolean): PassResult {
    this.changed();
    if (failed) this.backOff();
    this.schedule(this.retryDelay > 0 ? this.retryDelay : unstoredRetryMs);
    return { failed, ended: false, unstored: true };
  }

  private backOff(): void {
    this.retryDelay = this.retryDelay === 0 ? firstRetryMs : Math.min(this.retryDelay * 2, longestRetryMs);
  }
}
