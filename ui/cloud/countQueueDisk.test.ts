// The count queue over the store as the shell keeps it (values in memory, the file written whole
// on each save) behind the app's DiskWriter, with a site that applies each idempotency key once:
// a full disk, a crash (the file is what is left) and a start again neither lose what was sent or
// kept nor count anything twice; a change shows once written; press ids live with their change.
import { describe, expect, it } from 'vitest';
import { DiskWriter } from '../base/diskWriter';
import type { Disk } from '../base/settingsFile';
import { CountQueue, readPresses, showWaitMs, type CountQueueApi } from './countQueue';
import { queueKey } from './pendingChanges';
import { fakeClock, settle } from './testSupport';

const A = '0f8fad5b-d9cb-469f-a165-70867728950e';
const U = 'user-1';
const copy = (v: unknown): unknown => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

/** The shell's store: what it holds, and the file a save writes whole (or fails to, when full). */
function storeOf(file = new Map<string, unknown>()) {
  const held = new Map([...file].map(([k, v]) => [k, copy(v)]));
  let full = false;
  let hang: Promise<void> | null = null;
  const disk: Disk = {
    get: async (key) => copy(held.get(key)),
    set: async (key, value) => {
      held.set(key, copy(value));
      if (hang) await hang;
      if (full) throw 'No space left on device';
      file.clear();
      for (const [k, v] of held) file.set(k, copy(v));
    },
    stage: async (key, value) => {
      held.set(key, copy(value));
    },
  };
  return {
    disk,
    file,
    fill: (on: boolean) => (full = on),
    hangUntil: (until: Promise<void> | null) => (hang = until),
  };
}

/** A site that applies each key once; `up` false fails every call, `lose` applies and loses the answer. */
function siteOf() {
  const site = { total: 0, up: true, lose: false, keys: new Set<string>() };
  const bump = async (_hunt: string, n: number, key?: string) => {
    if (!site.up) return { total: null, failed: true };
    if (!key || !site.keys.has(key)) {
      site.total += n;
      if (key) site.keys.add(key);
    }
    return site.lose ? { total: null, failed: true } : { total: site.total, failed: false };
  };
  const api: CountQueueApi = { bump, addTime: bump, tally: async () => ({ total: 0, failed: false }) };
  return { site, api };
}

function rig(file?: Map<string, unknown>, site = siteOf()) {
  const t = fakeClock(0);
  const store = storeOf(file);
  const queue = new CountQueue(site.api, new DiskWriter(store.disk, t.clock), t.clock, undefined, t.now);
  return { t, store, queue, ...site };
}

/** A random source of its own, so a failing seed can be run again. */
function random(seed: number) {
  let s = seed + 1;
  return () => {
    s = (s * 1103515245 + 12345) % 2 ** 31;
    return s / 2 ** 31;
  };
}

describe('CountQueue on a disk that fills up', () => {
  it('sends what only memory holds, leaves what the file holds for the next start, and counts each once', async () => {
    const r = rig();
    await r.queue.setUser(U);
    // Five presses kept on disk, not sent yet; then the disk is full.
    for (let i = 0; i < 5; i++) void r.queue.add(A, { count: 1 });
    await r.t.advance(100);
    r.store.fill(true);
    for (let i = 0; i < 3; i++) void r.queue.add(A, { count: 1 });
    r.site.up = true;
    await r.t.advance(5_000);
    expect(r.site.total).toBe(3);
    await r.queue.flush(); // as at quit
    expect(r.site.total).toBe(3);

    // Killed while full; the disk freed; the next start sends what the file kept.
    const again = rig(r.store.file, { site: r.site, api: r.api });
    await again.queue.setUser(U);
    await again.t.advance(3_000);
    expect(r.site.total).toBe(8);
    expect(again.queue.queue.size).toBe(0);
  });

  it('never counts a press twice, whatever the disk, the site and a kill do, and loses none it sent or kept', async () => {
    for (let seed = 0; seed < 12; seed++) {
      const next = random(seed);
      const r = rig();
      await r.queue.setUser(U);
      let presses = 0;
      for (let step = 0; step < 30; step++) {
        const roll = next();
        if (roll < 0.45) {
          void r.queue.add(A, { count: 1 });
          presses += 1;
        } else if (roll < 0.6) r.store.fill(next() < 0.5);
        else if (roll < 0.7) r.site.up = next() < 0.7;
        else if (roll < 0.8) r.site.lose = next() < 0.3;
        await r.t.advance(Math.floor(next() * 3_000));
      }
      // Whatever the disk holds, the site is up long enough for all that may go to go; then the
      // app is killed, the disk freed, and the app started again.
      r.site.up = true;
      r.site.lose = false;
      await r.queue.flush();
      await r.t.advance(3_000);
      await r.queue.flush();
      const again = rig(r.store.file, { site: r.site, api: r.api });
      await again.queue.setUser(U);
      await again.queue.flush();
      expect(again.queue.queue.size).toBe(0);
      expect({ seed, total: r.site.total }).toEqual({ seed, total: presses });
    }
  }, 60_000);
});

describe('CountQueue showing and press ids', () => {
  it('shows a change once it is written, or after a while when the disk hangs', async () => {
    const r = rig();
    await r.queue.setUser(U);
    void r.queue.add(A, { count: 1 });
    expect(r.queue.shown.get(A)?.count ?? 0).toBe(0);
    await settle();
    expect(r.queue.shown.get(A)?.count).toBe(1);

    let free = () => {};
    void r.store.hangUntil(new Promise<void>((resolve) => (free = resolve)));
    let saved = false;
    void r.queue.add(A, { count: 1 }).then(() => (saved = true));
    await r.t.advance(showWaitMs - 100);
    expect(r.queue.shown.get(A)?.count).toBe(1);
    await r.t.advance(100);
    expect(r.queue.shown.get(A)?.count).toBe(2);
    expect(saved).toBe(false);
    void r.store.hangUntil(null);
    free();
    await settle();
    expect(saved).toBe(true);
  });

  it('keeps the id of a press in the same write as its change, for the page that comes next', async () => {
    const r = rig();
    await r.queue.setUser(U);
    r.site.up = false;
    await r.queue.add(A, { count: 1 }, 'p-1');
    expect([...readPresses(r.store.file.get(queueKey(U))).keys()]).toEqual(['p-1']);
    expect((r.store.file.get(queueKey(U)) as Record<string, { count: number }>)[A].count).toBe(1);

    const again = rig(r.store.file, { site: r.site, api: r.api });
    await again.queue.setUser(U);
    expect(again.queue.hasPress('p-1')).toBe(true);
    expect(again.queue.hasPress('p-2')).toBe(false);
  });
});
