// The count queue's users and its flush.
import { describe, expect, it } from 'vitest';
import { listPending, queueKey } from './pendingChanges';
import { settle } from './testSupport';
import { A, B, U1, U2, rig, held, failing, brief } from './queueRig.testdata';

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
