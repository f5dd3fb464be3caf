import { describe, expect, it } from 'vitest';
import { memoryDisk, type Disk } from '../base/settingsFile';
import { CountQueue, countQueueApi, unstoredRetryMs, type CountQueueApi, type QueueAnswer } from './countQueue';
import type { DataResult } from './dataResult';
import { listPending, queueKey } from './pendingChanges';
import { fakeClock, settle } from './testSupport';

const A = '0f8fad5b-d9cb-469f-a165-70867728950e';
const B = '7c9e6679-7425-40de-944b-e07fc1f90ae7';
const U1 = 'user-1';
const U2 = 'user-2';

interface Call {
  user: string;
  op: 'bump' | 'addTime' | 'tally';
  huntId: string;
  n: number;
  formId?: number;
  key?: string;
  at: number;
}

type Answer = (call: Call) => QueueAnswer | Promise<QueueAnswer>;

function rig(stored: Record<string, unknown> = {}) {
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

function held() {
  const waiting: ((a: QueueAnswer) => void)[] = [];
  const answer: Answer = () => new Promise((resolve) => waiting.push(resolve));
  return { answer, release: (a: QueueAnswer) => waiting.shift()?.(a), count: () => waiting.length };
}

const failing: Answer = () => ({ total: null, failed: true });
const brief = (calls: Call[]) => calls.map((c) => `${c.op} ${c.n}${c.formId ? ` form ${c.formId}` : ''} @${c.at}`);

describe('CountQueue delivery', () => {
  it('delivers ten presses within a second as one bump of 10, 1.2 s after the last press', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    for (let i = 0; i < 10; i++) {
      void r.queue.add(A, { count: 1 });
      await r.advance(100);
    }
    expect(await r.stored(U1)).toEqual({ [A]: { count: 10, seconds: 0 } });
    await r.advance(1000);
    expect(r.calls).toEqual([]);
    await r.advance(100);
    expect(brief(r.calls)).toEqual(['bump 10 @2100']);
    expect(r.calls[0].user).toBe(U1);
    expect(r.heard.filter((h) => h !== 'change')).toEqual([`count:${A}=10`]);
    expect(await r.stored(U1)).toEqual({});
  });

  it('splits large changes into calls of at most 100,000 encounters or 86,400 seconds, one per pass', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    void r.queue.add(A, { count: 250_000, seconds: 100_000 });
    void r.queue.add(B, { tallies: { 25: -150_000 } });
    await r.advance(1200 * 3);
    expect(brief(r.calls)).toEqual([
      'bump 100000 @1200',
      'addTime 86400 @1200',
      'tally -100000 form 25 @1200',
      'bump 100000 @2400',
      'addTime 13600 @2400',
      'tally -50000 form 25 @2400',
      'bump 50000 @3600',
    ]);
    expect(r.queue.queue.size).toBe(0);
  });

  it('delivers hunts in the order they were last changed, each tally by ascending form id', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    void r.queue.add(A, { count: 1 });
    void r.queue.add(B, { count: 2 });
    void r.queue.add(A, { tallies: { 300: 1 } });
    void r.queue.add(A, { tallies: { 12: 1 } });
    await r.advance(1200);
    expect(r.calls.map((c) => `${c.op} ${c.huntId === A ? 'A' : 'B'} ${c.formId ?? ''}`)).toEqual([
      'bump B ',
      'bump A ',
      'tally A 12',
      'tally A 300',
    ]);
  });

  it('a press and an undo before delivery send nothing; a press without a user is not kept', async () => {
    const r = rig();
    void r.queue.add(A, { count: 1 });
    expect(r.queue.queue.size).toBe(0);
    await r.queue.setUser(U1);
    void r.queue.add(A, { count: 1 });
    void r.queue.add(A, { count: -1 });
    await r.advance(5000);
    expect(r.calls).toEqual([]);
  });

  it('keeps a press made while its bump was on the way', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    const h = held();
    r.answerWith(h.answer);
    void r.queue.add(A, { count: 3 });
    await r.advance(1200);
    expect(h.count()).toBe(1);
    void r.queue.add(A, { count: 1 });
    h.release({ total: 103, failed: false });
    await settle();
    expect(listPending(r.queue.queue)).toEqual([{ huntId: A, count: 1, seconds: 0 }]);
    expect(await r.stored(U1)).toEqual({ [A]: { count: 1, seconds: 0 } });
    expect(r.heard).toContain(`count:${A}=103`);
  });

  it('backs off 2, 4, 8, 16, 32 and then 60 s while failing, resending the same step with its key', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    r.answerWith(failing);
    void r.queue.add(A, { count: 1 });
    await r.advance(1200 + 2000 + 4000);
    void r.queue.add(A, { count: 4 }); // during a pause: kept, but no call of its own
    await r.advance(8000 + 16000 + 32000 + 60000 + 60000);
    const at = r.calls.map((c) => c.at);
    expect(at.slice(1).map((t, i) => t - at[i])).toEqual([2000, 4000, 8000, 16000, 32000, 60000, 60000]);
    expect(new Set(r.calls.map((c) => `${c.n} ${c.key}`))).toEqual(new Set(['1 key-0001']));
    expect(r.queue.retryDelay).toBe(60000);

    r.answerWith(() => ({ total: 5, failed: false }));
    await r.advance(60000 + 1200);
    const last = at.at(-1)! + 60000;
    expect(r.calls.slice(-2).map((c) => `${brief([c])} ${c.key}`)).toEqual([
      `bump 1 @${last} key-0001`,
      `bump 4 @${last + 1200} key-0002`,
    ]);
    expect(r.queue.retryDelay).toBe(0);
    expect(r.queue.queue.size).toBe(0);
  }, 30_000);

  it('an explicit flush brings a retry forward', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    r.answerWith(failing);
    void r.queue.add(A, { count: 2 });
    await r.advance(1200);
    r.answerWith(() => ({ total: 2, failed: false }));
    await r.queue.flush();
    expect(brief(r.calls)).toEqual(['bump 2 @1200', 'bump 2 @1200']);
    await r.advance(70000);
    expect(r.calls).toHaveLength(2);
  }, 30_000);

  it('drops a hunt that no longer takes counts and tells the notice listeners', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    r.answerWith((c) => (c.huntId === A ? { total: null, failed: false } : { total: 7, failed: false }));
    void r.queue.add(A, { count: 2, seconds: 30, tallies: { 25: 1 } });
    void r.queue.add(B, { seconds: 5 });
    await r.advance(1200);
    expect(brief(r.calls)).toEqual(['bump 2 @1200', 'addTime 5 @1200']);
    expect(r.heard.filter((h) => h !== 'change')).toEqual([`gone:${A}`, `time:${B}=7`]);
    expect(await r.stored(U1)).toEqual({});
  });

  it('drops a tally the API no longer has without telling anyone', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    const h = held();
    r.answerWith(h.answer);
    void r.queue.add(A, { tallies: { 25: 2, 26: 1 } });
    await r.advance(1200);
    void r.queue.add(A, { tallies: { 25: 1 } });
    h.release({ total: null, failed: false });
    await settle();
    h.release({ total: 9, failed: false });
    await settle();
    expect(r.heard.filter((x) => x !== 'change')).toEqual([`tally:${A}:26=9`]);
    expect(r.queue.queue.size).toBe(0);
  });
});

describe('CountQueue idempotency keys', () => {
  it('stores each step with its own key before the call goes out and forgets both with the answer', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    const storedAtCall: unknown[] = [];
    r.answerWith(async () => {
      storedAtCall.push(await r.stored(U1));
      return { total: 9, failed: false };
    });
    void r.queue.add(A, { count: 3, seconds: 10, tallies: { 25: 1 } });
    await r.advance(1200);
    expect(r.calls.map((c) => `${c.op} ${c.n} ${c.key}`)).toEqual([
      'bump 3 key-0001',
      'addTime 10 key-0002',
      'tally 1 key-0003',
    ]);
    expect(storedAtCall).toEqual([
      { [A]: { count: 3, seconds: 10, tallies: { 25: 1 }, sending: { count: { key: 'key-0001', n: 3 } } } },
      { [A]: { count: 0, seconds: 10, tallies: { 25: 1 }, sending: { seconds: { key: 'key-0002', n: 10 } } } },
      { [A]: { count: 0, seconds: 0, tallies: { 25: 1 }, sending: { tallies: { 25: { key: 'key-0003', n: 1 } } } } },
    ]);
    expect(await r.stored(U1)).toEqual({});
  });

  it.each([
    ['bump', { count: 1 }, { count: 2 }],
    ['addTime', { seconds: 1 }, { seconds: 2 }],
    ['tally', { tallies: { 25: 1 } }, { tallies: { 25: 2 } }],
  ] as const)(
    'a %s whose answer is lost goes out again as it stood, with its key; changes made meanwhile follow under a new key',
    async (op, first, more) => {
      const r = rig();
      await r.queue.setUser(U1);
      r.answerWith(failing);
      void r.queue.add(A, first);
      await r.advance(1200);
      void r.queue.add(A, more); // waits beside the step on its way
      const entry = r.queue.queue.get(A)!;
      expect(entry.count + entry.seconds + (entry.tallies?.[25] ?? 0)).toBe(3); // shown: everything pending
      r.answerWith(() => ({ total: 40, failed: false }));
      await r.advance(2000 + 1200);
      expect(r.calls.map((c) => `${c.op} ${c.n} ${c.key}`)).toEqual([
        `${op} 1 key-0001`,
        `${op} 1 key-0001`,
        `${op} 2 key-0002`,
      ]);
      expect(r.queue.queue.size).toBe(0);
    },
  );

  it('after a quit or a crash, the stored step goes out first with its stored key; an entry without one loads too', async () => {
    const r = rig({
      [queueKey(U1)]: {
        [A]: { count: 3, seconds: 0, sending: { count: { key: 'stored-key-1', n: 1 } } },
        [B]: { count: 2, seconds: 0 },
      },
    });
    await r.queue.setUser(U1);
    await r.advance(100);
    expect(r.calls.map((c) => `${c.op} ${c.huntId === A ? 'A' : 'B'} ${c.n} ${c.key}`)).toEqual([
      'bump A 1 stored-key-1',
      'bump B 2 key-0001',
    ]);
    await r.advance(1200);
    expect(r.calls.slice(2).map((c) => `${c.op} ${c.n} ${c.key}`)).toEqual(['bump 2 key-0002']);
    expect(await r.stored(U1)).toEqual({});
  });

  it('an undo while its step is on its way keeps the hunt queued until the step is answered, then sends the undo', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    const h = held();
    r.answerWith(h.answer);
    void r.queue.add(A, { count: 1 });
    await r.advance(1200);
    void r.queue.add(A, { count: -1 });
    expect(r.queue.queue.has(A)).toBe(true);
    expect(r.queue.queue.get(A)!.count).toBe(0);
    h.release({ total: 1, failed: false });
    await settle();
    expect(listPending(r.queue.queue)).toEqual([{ huntId: A, count: -1, seconds: 0 }]);
    r.answerWith(() => ({ total: 0, failed: false }));
    await r.advance(1200);
    expect(r.calls.map((c) => `${c.op} ${c.n} ${c.key}`)).toEqual(['bump 1 key-0001', 'bump -1 key-0002']);
  });
});

describe('CountQueue on a disk that cannot be written', () => {
  it('over a disk that cannot tell what its file holds, sends no step whose key could not be stored, and sends it once the disk takes it', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    r.fill(true);
    for (let i = 0; i < 6; i++) void r.queue.add(A, { count: 1 });
    await r.advance(20_000);
    expect(r.calls).toEqual([]);
    expect(r.queue.retryDelay).toBe(0);
    expect(r.queue.queue.get(A)?.count).toBe(6);

    r.fill(false);
    await r.advance(unstoredRetryMs);
    // Each marking that never reached the disk was taken back; the step goes under a key of its own.
    expect(r.calls.map((c) => `${c.op} ${c.n}`)).toEqual(['bump 6']);
    expect(await r.stored(U1)).toEqual({});
  });

  it('a step answered while its subtraction cannot be written goes again after a restart only under its stored key', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    const h = held();
    r.answerWith(h.answer);
    for (let i = 0; i < 6; i++) void r.queue.add(A, { count: 1 });
    await r.advance(1200);
    expect(h.count()).toBe(1);
    r.fill(true);
    h.release({ total: 6, failed: false });
    await settle();
    expect(r.queue.queue.size).toBe(0);

    // Quit and start again with the disk still holding the step on its way.
    r.fill(false);
    r.answerWith(() => ({ total: 6, failed: false }));
    await r.restarted().setUser(U1);
    await r.advance(100);
    expect(r.calls.map((c) => `${c.op} ${c.n} ${c.key}`)).toEqual(['bump 6 key-0001', 'bump 6 key-0001']);
    expect(await r.stored(U1)).toEqual({});
  });
});

describe('CountQueue users', () => {
  it('loads a user’s stored queue and delivers it at once', async () => {
    const r = rig({ [queueKey(U1)]: { [A]: { count: 3, seconds: 0 }, junk: { count: 1 } } });
    await r.queue.setUser(U1);
    expect(r.heard).toEqual(['change']);
    await r.advance(100);
    expect(brief(r.calls)).toEqual(['bump 3 @100']);
  });

  it('a change of user during a call ends the pass; each user keeps and gets their own deltas', async () => {
    const r = rig({ [queueKey(U2)]: { [B]: { count: 4, seconds: 0 } } });
    await r.queue.setUser(U1);
    const h = held();
    r.answerWith(h.answer);
    void r.queue.add(A, { count: 2, seconds: 10 });
    await r.advance(1200);
    await r.queue.setUser(U2);
    // U2's stored queue goes out at once, although U1's call has not answered yet.
    await r.advance(100);
    expect(r.calls.map((c) => `${c.user} ${c.op} ${c.n}`)).toEqual([`${U1} bump 2`, `${U2} bump 4`]);
    h.release({ total: 2, failed: false });
    h.release({ total: 4, failed: false });
    await settle();
    expect(r.heard).not.toContain(`count:${A}=2`);
    expect(r.heard).toContain(`count:${B}=4`);
    // U1's step stays on its way under its key, to be sent again as it stood at U1's next sign-in.
    expect(await r.stored(U1)).toEqual({
      [A]: { count: 2, seconds: 10, sending: { count: { key: 'key-0001', n: 2 } } },
    });
    expect(await r.stored(U2)).toEqual({});
    expect(r.calls).toHaveLength(2);
  });

  it('keeps a change made while the stored queue is being read', async () => {
    const r = rig({ [queueKey(U1)]: { [A]: { count: 3, seconds: 0 } } });
    const get = r.disk.get;
    let release = () => {};
    r.disk.get = (key) => new Promise((resolve) => (release = () => resolve(get(key))));
    const loading = r.queue.setUser(U1);
    void r.queue.add(A, { count: 1 });
    void r.queue.add(B, { count: 1 });
    await settle();
    r.disk.get = get;
    release();
    await loading;
    expect(listPending(r.queue.queue)).toEqual([
      { huntId: A, count: 4, seconds: 0 },
      { huntId: B, count: 1, seconds: 0 },
    ]);
    await settle();
    expect(await r.stored(U1)).toEqual({ [A]: { count: 4, seconds: 0 }, [B]: { count: 1, seconds: 0 } });
  });

  it('signing out leaves the queue in the file for the next sign-in', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    r.answerWith(failing);
    void r.queue.add(A, { count: 5 });
    await r.queue.setUser(null);
    await r.advance(10000);
    expect(r.calls).toEqual([]);
    expect(await r.stored(U1)).toEqual({ [A]: { count: 5, seconds: 0 } });
  });
});

describe('CountQueue.flush', () => {
  it('repeats passes until the queue is empty, so a press made during a pass is delivered too', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    const h = held();
    r.answerWith(h.answer);
    void r.queue.add(A, { count: 1 });
    await r.advance(1200);
    void r.queue.add(A, { count: 1 });
    let flushed = false;
    const flushing = r.queue.flush().then(() => (flushed = true));
    expect(r.queue.flush()).toBe(r.queue.flush());
    h.release({ total: 1, failed: false });
    await settle();
    expect(flushed).toBe(false);
    h.release({ total: 2, failed: false });
    await flushing;
    expect(r.queue.queue.size).toBe(0);
    expect(brief(r.calls)).toEqual(['bump 1 @1200', 'bump 1 @1200']);
  });

  it('ends when a pass fails, leaving the rest queued and a retry scheduled', async () => {
    const r = rig();
    await r.queue.setUser(U1);
    r.answerWith(failing);
    void r.queue.add(A, { count: 1 });
    await r.queue.flush();
    expect(r.calls).toHaveLength(1);
    expect(r.queue.queue.size).toBe(1);
    expect(r.queue.retryDelay).toBe(2000);
  });

  it('does nothing without a user', async () => {
    const r = rig();
    await r.queue.flush();
    expect(r.calls).toEqual([]);
  });
});

describe('countQueueApi', () => {
  function client(result: DataResult) {
    const seen: [string | null, string, Record<string, unknown> | undefined][] = [];
    return {
      seen,
      rpc: async (name: string, args?: Record<string, unknown>) => (seen.push([null, name, args]), result),
      forUser: (user: string) => ({
        rpc: async (name: string, args?: Record<string, unknown>) => (seen.push([user, name, args]), result),
      }),
    };
  }

  it('calls the three procedures, bound to the user when asked', async () => {
    const c = client({ data: 12, error: null });
    const api = countQueueApi(c);
    await expect(api.bump(A, 1)).resolves.toEqual({ total: 12, failed: false });
    await api.addTime(A, 60);
    await api.forUser!(U1).tally(A, 25, -1);
    expect(c.seen).toEqual([
      [null, 'bump_hunt', { p_id: A, p_delta: 1 }],
      [null, 'add_hunt_time', { p_id: A, p_seconds: 60 }],
      [U1, 'add_hunt_tally', { p_hunt: A, p_form: 25, p_step: -1 }],
    ]);
  });

  it.each([
    [
      { data: null, error: null },
      { total: null, failed: false },
    ],
    [
      { data: '12', error: null },
      { total: null, failed: false },
    ],
    [
      { data: null, error: { status: 0, code: 'switched', message: 'x' } },
      { total: null, failed: true },
    ],
  ] as [DataResult, QueueAnswer][])('reads %j as %j', async (result, answer) => {
    await expect(countQueueApi(client(result)).bump(A, 1)).resolves.toEqual(answer);
  });
});
