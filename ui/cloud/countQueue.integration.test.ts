import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { memoryDisk } from '../base/settingsFile';
import { catalogueColumns, huntColumns, tallyColumns } from './columns';
import { CountQueue, countQueueApi, type GoneNotice } from './countQueue';
import type { DataClient } from './dataClient';
import { queueKey } from './pendingChanges';
import { insertTestHunt, signedIn, startSite, type TestSite } from './testSite';
import { fakeClock } from './testSupport';

let site: TestSite;
let game: number;
let users = 0;

beforeAll(async () => {
  site = await startSite();
});
afterAll(async () => {
  await site?.stop();
});

async function newHunt(client: DataClient): Promise<string> {
  if (!game) {
    const games = await client.from('games').select(catalogueColumns.games).order('id');
    game = (games.data as { id: number }[])[0].id;
  }
  return insertTestHunt(client, game);
}

// Requests give up after `timeoutMs` of real time (the queue's own waits run on the fake clock).
async function rig(timeoutMs?: number) {
  const { client, session } = await signedIn(site, `counter${++users}@example.com`, {}, { timeoutMs });
  const hunt = await newHunt(client);
  const t = fakeClock();
  const disk = memoryDisk();
  let queue = new CountQueue(countQueueApi(client), disk, t.clock);
  await queue.setUser(session.user.id);
  await site.clearRequests();
  return {
    client,
    hunt,
    get queue() {
      return queue;
    },
    disk,
    userId: session.user.id,
    /** The app quits (its queue stays in the settings file) and starts again. */
    async restart() {
      queue = new CountQueue(countQueueApi(client), disk, t.clock);
      await queue.setUser(session.user.id);
    },
    /** Moves the queue's clock on, then waits for the delivery pass that started, if any. */
    async advance(ms: number) {
      await t.advance(ms);
      await queue.sending;
    },
    async savedCount(): Promise<number> {
      return (await this.saved()).count;
    },
    async saved(): Promise<{ count: number; time_spent: number; tally: number | null }> {
      const list = await client
        .from('hunts')
        .select(huntColumns)
        .in('status', ['active', 'ended'])
        .order('updated_at', { ascending: false })
        .limit(300);
      const row = (list.data as { id: string; count: number; time_spent: number }[]).find((h) => h.id === hunt)!;
      const tallies = await client.from('hunt_tallies').select(tallyColumns).in('hunt_id', [hunt]).order('created_at');
      const tally = (tallies.data as { form_id: number; count: number }[]).find((x) => x.form_id === 16);
      return { count: row.count, time_spent: row.time_spent, tally: tally?.count ?? null };
    },
    async sent(action: string) {
      return (await site.requests()).filter((r) => r.target === `/api/desktop/data/${action}`);
    },
  };
}

describe('the count queue against the website', () => {
  it('delivers ten presses as one bump-hunt of +10', async () => {
    const r = await rig();
    for (let i = 0; i < 10; i++) {
      void r.queue.add(r.hunt, { count: 1 });
      await r.advance(100);
    }
    expect(await r.sent('bump-hunt')).toEqual([]);
    await r.advance(1200);
    const bumps = await r.sent('bump-hunt');
    expect(bumps.map((b) => [b.status, b.body])).toEqual([[200, { hunt_id: r.hunt, delta: 10 }]]);
    expect(await r.savedCount()).toBe(10);
    expect(r.queue.queue.size).toBe(0);
  });

  it('backs off while the website answers 503, then delivers everything once', async () => {
    const r = await rig();
    await site.fault('503', ['data/bump-hunt']);
    try {
      for (let i = 0; i < 5; i++) void r.queue.add(r.hunt, { count: 1 });
      await r.advance(1200);
      expect(r.queue.retryDelay).toBe(2000);
      await r.advance(2000);
      expect(r.queue.retryDelay).toBe(4000);
      void r.queue.add(r.hunt, { count: 1 }); // counted during the pause: kept, no call of its own
      await r.advance(3900);
      expect((await r.sent('bump-hunt')).map((b) => b.status)).toEqual([503, 503]);
    } finally {
      await site.fault('none');
    }
    await r.advance(100);
    let bumps = await r.sent('bump-hunt');
    expect(bumps.map((b) => b.status)).toEqual([503, 503, 200]);
    // The step that went out first goes again as it was, with its key; the later press follows.
    expect(bumps[2].body).toEqual({ hunt_id: r.hunt, delta: 5 });
    expect(new Set(bumps.map((b) => b.idempotency_key)).size).toBe(1);
    expect(r.queue.retryDelay).toBe(0);
    await r.queue.flush();
    bumps = await r.sent('bump-hunt');
    expect(bumps[3].body).toEqual({ hunt_id: r.hunt, delta: 1 });
    expect(bumps[3].idempotency_key).not.toBe(bumps[0].idempotency_key);
    expect(await r.savedCount()).toBe(6);
  });

  it('drops a hunt ended on the website and raises gone', async () => {
    const r = await rig();
    const ended = await r.client
      .from('hunts')
      .update({ status: 'ended', found_at: null, caught_on: null, updated_at: new Date().toISOString() })
      .eq('id', r.hunt)
      .select('id');
    expect(ended.data).toEqual([{ id: r.hunt }]);
    await site.clearRequests();
    const notices: GoneNotice[] = [];
    r.queue.onNotice((n) => notices.push(n));
    void r.queue.add(r.hunt, { count: 2, seconds: 30 });
    await r.advance(1200);
    expect(notices).toEqual([{ huntId: r.hunt, kind: 'gone' }]);
    expect(r.queue.queue.size).toBe(0);
    expect(await r.disk.get(queueKey(r.userId))).toEqual({});
    expect((await site.requests()).map((q) => q.target)).toEqual(['/api/desktop/data/bump-hunt']);
  });

  // Each kind of step: what is added, the action it goes out as, and where the site keeps it.
  const kinds = [
    { kind: 'count', delta: { count: 1 }, action: 'bump-hunt', saved: 'count' },
    { kind: 'time', delta: { seconds: 1 }, action: 'add-hunt-time', saved: 'time_spent' },
    { kind: 'tally', delta: { tallies: { 16: 1 } }, action: 'add-hunt-tally', saved: 'tally' },
  ] as const;

  async function rigFor(kind: (typeof kinds)[number], timeoutMs?: number) {
    const r = await rig(timeoutMs);
    if (kind.kind === 'tally') {
      expect((await r.client.rpc('track_hunt_tally', { p_hunt: r.hunt, p_form: 16 })).data).toBe(0);
    }
    await site.clearRequests();
    return r;
  }

  it.each(kinds)('a $kind step whose answer was dropped goes again with its key and is applied once', async (kind) => {
    const r = await rigFor(kind);
    await site.fault('drop', [kind.action]);
    try {
      void r.queue.add(r.hunt, kind.delta);
      await r.advance(1200);
      expect(r.queue.retryDelay).toBe(2000);
    } finally {
      await site.fault('none');
    }
    await r.queue.flush();
    expect(r.queue.queue.size).toBe(0);
    expect((await r.saved())[kind.saved]).toBe(1);
    const sent = await r.sent(kind.action);
    expect(sent).toHaveLength(2);
    expect(sent[0].idempotency_key).toMatch(/^[0-9a-f-]{36}$/);
    expect(sent[1].idempotency_key).toBe(sent[0].idempotency_key);
  });

  it.each(kinds)('a $kind step held past its timeout and sent again is applied once', async (kind) => {
    const r = await rigFor(kind, 1000);
    await site.fault('hang', [kind.action]);
    try {
      void r.queue.add(r.hunt, kind.delta);
      await r.advance(1200); // gives up after 1 s, while the site still holds it
      void r.queue.add(r.hunt, kind.delta); // waits beside the step on its way
      await r.advance(2000); // the same step again: held too
      expect(await site.held()).toBe(2);
    } finally {
      await site.fault('none');
    }
    await r.queue.flush();
    expect(r.queue.queue.size).toBe(0);
    expect((await r.saved())[kind.saved]).toBe(2);
    const keys = (await r.sent(kind.action)).map((q) => q.idempotency_key);
    expect(new Set(keys).size).toBe(2); // the resent step's key, and the later press's own
  });

  it('a delivery held when the app quits goes again with its key at the next start and is applied once', async () => {
    const r = await rig(1000);
    await site.fault('hang', ['bump-hunt']);
    try {
      void r.queue.add(r.hunt, { count: 1 });
      await r.advance(1200);
      expect(await site.held()).toBe(1);
      await r.restart();
    } finally {
      await site.fault('none');
    }
    await r.queue.flush();
    expect(r.queue.queue.size).toBe(0);
    expect(await r.savedCount()).toBe(1);
    const keys = (await r.sent('bump-hunt')).map((q) => q.idempotency_key);
    expect(keys).toHaveLength(2);
    expect(keys[1]).toBe(keys[0]);
  });
});
