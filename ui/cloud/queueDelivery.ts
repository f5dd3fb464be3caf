// One delivery pass of the count queue: over a snapshot of the queue, each hunt's count, then its
// seconds, then its tallies in ascending form id go out, each as one step of at most 100,000 (or
// 86,400 seconds), and exactly what the API accepted is taken off the queue.
//
// Every step goes out under an idempotency key. The key and the step are written to the stored
// entry before the request leaves; until an answer comes back, the step is sent again only as it
// stands and with the same key (after a lost answer, a timeout, a quit or a crash), so the API
// applies it once. Changes made meanwhile wait in the entry beside it.
//
// When the queue cannot be written (a full disk), what it holds still goes to the API, except what
// the file holds already: that part waits for the next start (or for the disk), and the rest, kept
// nowhere but here, goes out now, so nothing is delivered twice and nothing waits to be lost.
import type { CountQueueApi, CountQueueOps, QueueAnswer } from './countQueueApi';
import {
  clearSent,
  dropPending,
  listPending,
  markSent,
  sentStep,
  subtractPending,
  type PendingChange,
  type PendingChanges,
  type SentStep,
  type StepKind,
} from './pendingChanges';

export type TotalKind = 'count' | 'time';

export const largestStep = 100_000;
export const mostSecondsPerCall = 86_400;
/** How many keys of steps answered lately are known (a file that still holds one won't apply it again). */
const answeredKept = 500;

/** What a delivery pass needs of its queue. */
export interface DeliveryHost {
  readonly api: CountQueueApi;
  getQueue(): PendingChanges;
  setQueue(queue: PendingChanges): void;
  /** Keys of steps marked as on their way whose marking has not reached the settings file yet. */
  readonly unstored: Set<string>;
  /** Whether the last write of the queue failed. */
  diskFailing(): boolean;
  /** Whether the disk can make a write from what its file holds (see persistFrom). */
  canWriteFrom(): boolean;
  newKey(): string;
  /** Writes the queue; answers whether it reached the file. */
  persist(userId: string, queue: PendingChanges): Promise<boolean>;
  /**
   * Writes the queue `make` leaves from what the file holds of it at that moment, with no other
   * write between (unless `make` answers false: the file then stays as it is); answers whether it
   * reached the file.
   */
  persistFrom(userId: string, make: (file: PendingChanges) => boolean): Promise<boolean>;
  tellTotal(huntId: string, kind: TotalKind, total: number): void;
  tellTally(huntId: string, formId: number, total: number): void;
  tellGone(huntId: string): void;
}

/** `unstored`: the pass held back a step that neither could be written nor may go unwritten. */
export type PassResult = { failed: boolean; ended: boolean; unstored?: boolean };

/** One pass: whose queue it delivers, whether the queue moved on meanwhile, and whether a call failed. */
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

const clamp = (n: number, most: number) => Math.max(-most, Math.min(most, n));

/** The amount of a kind of step in an entry. */
function amountOf(entry: PendingChange | undefined, kind: StepKind): number {
  if (!entry) return 0;
  if (typeof kind === 'object') return entry.tallies?.[kind.form] ?? 0;
  return kind === 'count' ? entry.count : entry.seconds;
}

/** The keys of the steps on their way in a queue. */
export function sentKeys(queue: PendingChanges): string[] {
  const keys: string[] = [];
  for (const { sending } of queue.values()) {
    if (sending?.count) keys.push(sending.count.key);
    if (sending?.seconds) keys.push(sending.seconds.key);
    for (const step of Object.values(sending?.tallies ?? {})) keys.push(step.key);
  }
  return keys;
}

/** A call's answer; a call that throws has failed. */
async function answerOfCall(send: () => Promise<QueueAnswer>): Promise<QueueAnswer> {
  try {
    return await send();
  } catch {
    return { total: null, failed: true };
  }
}

export class QueueDelivery {
  /** Keys of steps answered in this run (lately): a file that still holds one will not apply it again. */
  private readonly answered = new Set<string>();

  constructor(private readonly host: DeliveryHost) {}

  /** One pass over the queue of `userId` as it is now; `moved` tells when the queue's user changed. */
  async run(userId: string, moved: () => boolean): Promise<PassResult> {
    const host = this.host;
    const api = host.api;
    const ops = api.forUser ? api.forUser(userId) : api;
    const pass: Pass = { userId, moved, failed: false, unstored: false };

    for (const entry of listPending(host.getQueue())) {
      const { huntId } = entry;
      for (const kind of ['count', 'seconds'] as const) {
        if (!host.getQueue().has(huntId)) break;
        const next = await this.settleStep(pass, huntId, this.totalDelivery(ops, entry, kind));
        if (next === 'gone') break;
        if (next !== 'next') return next;
      }
      // The tallies of the snapshot, and any whose step is still on its way although its amount
      // has since come back to zero.
      const onTheirWay = Object.keys(host.getQueue().get(huntId)?.sending?.tallies ?? {});
      const forms = [...new Set([...Object.keys(entry.tallies ?? {}), ...onTheirWay])].sort(
        (a, b) => Number(a) - Number(b),
      );
      for (const form of forms) {
        if (!host.getQueue().has(huntId)) break;
        const next = await this.settleStep(pass, huntId, this.tallyDelivery(ops, entry, form));
        if (next !== 'next' && next !== 'gone') return next;
      }
    }
    return { failed: pass.failed, ended: false, unstored: pass.unstored };
  }

  /** A hunt's count or its seconds: a hunt the API no longer has is dropped from the queue. */
  private totalDelivery(ops: CountQueueOps, entry: PendingEntry, kind: 'count' | 'seconds'): Delivery {
    const host = this.host;
    const { huntId } = entry;
    const count = kind === 'count';
    return {
      kind,
      amount: count ? entry.count : entry.seconds,
      most: count ? largestStep : mostSecondsPerCall,
      send: (step, key) => (count ? ops.bump(huntId, step, key) : ops.addTime(huntId, step, key)),
      settle: (step, total) => {
        if (total === null) {
          host.setQueue(dropPending(host.getQueue(), huntId));
          return 'gone';
        }
        host.setQueue(
          clearSent(
            subtractPending(host.getQueue(), huntId, count ? { count: step } : { seconds: step }),
            huntId,
            kind,
          ),
        );
        // Told in the same turn as the subtraction, so the shown value never steps back.
        host.tellTotal(huntId, count ? 'count' : 'time', total);
        return 'next';
      },
    };
  }

  /** One tally of a hunt: a tally the API no longer has gives up what waits for it. */
  private tallyDelivery(ops: CountQueueOps, entry: PendingEntry, form: string): Delivery {
    const host = this.host;
    const { huntId } = entry;
    const formId = Number(form);
    return {
      kind: { form },
      amount: entry.tallies?.[form] ?? 0,
      most: largestStep,
      send: (step, key) => ops.tally(huntId, formId, step, key),
      settle: (step, total) => {
        const taken = total === null ? (host.getQueue().get(huntId)?.tallies?.[form] ?? 0) : step;
        host.setQueue(
          clearSent(subtractPending(host.getQueue(), huntId, { tallies: { [form]: taken } }), huntId, { form }),
        );
        if (total !== null) host.tellTally(huntId, formId, total);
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
    if (this.answered.size > answeredKept) this.answered.delete(this.answered.values().next().value as string);
    const next = delivery.settle(step, answer.total);
    await this.host.persist(pass.userId, this.host.getQueue());
    if (pass.moved()) return { failed: pass.failed, ended: true };
    if (next === 'gone') this.host.tellGone(huntId);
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
    const host = this.host;
    let sent = sentStep(host.getQueue(), huntId, kind);
    if (!sent && host.diskFailing() && amount !== 0 && host.canWriteFrom()) {
      // The disk failed the last time: the step is made from what the file holds, or none.
      sent = (await this.markUnstored(pass, huntId, kind, most)) ?? undefined;
      if (pass.moved()) return 'moved';
      // When the disk took that write after all, a step is marked as usual below.
      if (!sent && host.diskFailing()) return 'unstored';
    }
    if (!sent) {
      if (amount === 0) return null;
      sent = { key: host.newKey(), n: clamp(amount, most) };
      host.setQueue(markSent(host.getQueue(), huntId, kind, sent));
      host.unstored.add(sent.key);
      const stored = await host.persist(pass.userId, host.getQueue());
      if (pass.moved()) return 'moved';
      if (!stored) {
        // Marked in memory, not on disk: taken back (the disk may still be written as it was
        // before), and the step is made again from what the file holds.
        host.setQueue(clearSent(host.getQueue(), huntId, kind));
        host.unstored.delete(sent.key);
        sent = (await this.markUnstored(pass, huntId, kind, most)) ?? undefined;
        if (pass.moved()) return 'moved';
        if (!sent) return 'unstored';
      }
    } else if (host.unstored.has(sent.key)) {
      // A step marked while the disk failed goes out as it stands, written or not.
      await host.persist(pass.userId, host.getQueue());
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
    const host = this.host;
    if (!host.canWriteFrom()) return null;
    let made: SentStep | null = null;
    const key = host.newKey();
    const stored = await host.persistFrom(pass.userId, (file) => {
      if (pass.moved()) return false;
      const fileStep = sentStep(file, huntId, kind);
      const answered = fileStep && this.answered.has(fileStep.key) ? fileStep.n : 0;
      const queue = host.getQueue();
      const loose = clamp(amountOf(queue.get(huntId), kind) - (amountOf(file.get(huntId), kind) - answered), most);
      if (loose !== 0 && !sentStep(queue, huntId, kind)) {
        made = { key, n: loose };
        host.setQueue(markSent(queue, huntId, kind, made));
        host.unstored.add(key);
      }
      return true;
    });
    const step = made as SentStep | null;
    if (stored && step) host.unstored.delete(step.key);
    return step;
  }
}
