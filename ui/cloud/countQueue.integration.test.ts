import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { memoryDisk } from '../app/settingsFile';
import { catalogueColumns, huntColumns } from './columns';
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

async function rig() {
  const { client, session } = await signedIn(site, `counter${++users}@example.com`);
  const hunt = await newHunt(client);
  const t = fakeClock();
  const disk = memoryDisk();
  const queue = new CountQueue(countQueueApi(client), disk, t.clock);
  await queue.setUser(session.user.id);
  await site.clearRequests();
  return {
    client,
    hunt,
    queue,
    disk,
    userId: session.user.id,
    /** Moves the queue's clock on, then waits for the delivery pass that started, if any. */
    async advance(ms: number) {
      await t.advance(ms);
      await queue.sending;
    },
    async savedCount(): Promise<number> {
      const list = await client.from('hunts').select(huntColumns).in('status', ['active', 'ended']).order('updated_at', { ascending: false }).limit(300);
      return (list.data as { id: string; count: number }[]).find((h) => h.id === hunt)!.count;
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
      r.queue.add(r.hunt, { count: 1 });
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
      for (let i = 0; i < 5; i++) r.queue.add(r.hunt, { count: 1 });
      await r.advance(1200);
      expect(r.queue.retryDelay).toBe(2000);
      await r.advance(2000);
      expect(r.queue.retryDelay).toBe(4000);
      r.queue.add(r.hunt, { count: 1 }); // counted during the pause: kept, no call of its own
      await r.advance(3900);
      expect((await r.sent('bump-hunt')).map((b) => b.status)).toEqual([503, 503]);
    } finally {
      await site.fault('none');
    }
    await r.advance(100);
    const bumps = await r.sent('bump-hunt');
    expect(bumps.map((b) => b.status)).toEqual([503, 503, 200]);
    expect(bumps[2].body).toEqual({ hunt_id: r.hunt, delta: 6 });
    expect(r.queue.retryDelay).toBe(0);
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
    r.queue.add(r.hunt, { count: 2, seconds: 30 });
    await r.advance(1200);
    expect(notices).toEqual([{ huntId: r.hunt, kind: 'gone' }]);
    expect(r.queue.queue.size).toBe(0);
    expect(await r.disk.get(queueKey(r.userId))).toEqual({});
    expect((await site.requests()).map((q) => q.target)).toEqual(['/api/desktop/data/bump-hunt']);
  });
});
