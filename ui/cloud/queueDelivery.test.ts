// A delivery pass of the count queue: steps, their keys, back-off, and a disk that cannot be written.
import { describe, expect, it } from 'vitest';
import { unstoredRetryMs } from './countQueue';
import { listPending, queueKey } from './pendingChanges';
import { settle } from './testSupport';
import { A, B, U1, rig, held, failing, brief } from './queueRig.testdata';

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
