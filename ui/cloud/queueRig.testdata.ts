// A count queue over a settings file in memory and a fake API that records every call and can
// hold, fail or answer each one: what the queue's tests share.
import { memoryDisk, type Disk } from '../base/settingsFile';
import { CountQueue, type CountQueueApi, type QueueAnswer } from './countQueue';
import { queueKey } from './pendingChanges';
import { fakeClock } from './testSupport';

export const A = '0f8fad5b-d9cb-469f-a165-70867728950e';
export const B = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
export const U1 = 'user-1';
export const U2 = 'user-2';

export interface Call {
  user: string;
  op: 'bump' | 'addTime' | 'tally';
  huntId: string;
  n: number;
  formId?: number;
  key?: string;
  at: number;
}

export type Answer = (call: Call) => QueueAnswer | Promise<QueueAnswer>;

export function rig(stored: Record<string, unknown> = {}) {
  const t = fakeClock(0);
  const values = new Map<string, unknown>(Object.entries(stored));
  const base = memoryDisk();
  let full = false;
  const disk: Disk = {
    get: async (key) => (values.has(key) ? values.get(key) : base.get(key)),
    set: async (key, value) => {
      if (full) throw 'No space left on device';
      values.delete(key);
      await base.set(key, value);
    },
  };
  const calls: Call[] = [];
  const totals = new Map<string, number>();
  let answer: Answer = (call) => {
    const key = `${call.op}:${call.huntId}:${call.formId ?? ''}`;
    const total = (totals.get(key) ?? 0) + call.n;
    totals.set(key, total);
    return { total, failed: false };
  };
  const opsFor = (user: string) => ({
    bump: async (huntId: string, n: number, key?: string) => answer(record({ user, op: 'bump', huntId, n, key })),
    addTime: async (huntId: string, n: number, key?: string) => answer(record({ user, op: 'addTime', huntId, n, key })),
    tally: async (huntId: string, formId: number, n: number, key?: string) =>
      answer(record({ user, op: 'tally', huntId, n, formId, key })),
  });
  const record = (c: Omit<Call, 'at'>): Call => {
    const call = { ...c, at: t.now() };
    calls.push(call);
    return call;
  };
  const api: CountQueueApi = { ...opsFor('unbound'), forUser: opsFor };
  let keys = 0;
  const newKey = () => `key-${String(++keys).padStart(4, '0')}`;
  const queue = new CountQueue(api, disk, t.clock, newKey);
  const heard: string[] = [];
  queue.onChange(() => heard.push('change'));
  queue.onNotice((n) => heard.push(`${n.kind}:${n.huntId}`));
  queue.onTotal((huntId, kind, total) => heard.push(`${kind}:${huntId}=${total}`));
  queue.onTallyTotal((huntId, formId, total) => heard.push(`tally:${huntId}:${formId}=${total}`));
  return {
    queue,
    calls,
    heard,
    disk,
    advance: t.advance,
    now: t.now,
    answerWith: (a: Answer) => (answer = a),
    stored: (user: string) => disk.get(queueKey(user)),
    /** Makes every write fail as on a full disk, or work again. */
    fill: (on: boolean) => (full = on),
    /** A queue of a new start, over the same settings file and API. */
    restarted: () => new CountQueue(api, disk, t.clock, newKey),
  };
}

export function held() {
  const waiting: ((a: QueueAnswer) => void)[] = [];
  const answer: Answer = () => new Promise((resolve) => waiting.push(resolve));
  return { answer, release: (a: QueueAnswer) => waiting.shift()?.(a), count: () => waiting.length };
}

export const failing: Answer = () => ({ total: null, failed: true });
export const brief = (calls: Call[]) =>
  calls.map((c) => `${c.op} ${c.n}${c.formId ? ` form ${c.formId}` : ''} @${c.at}`);
