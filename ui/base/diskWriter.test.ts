import { describe, expect, it } from 'vitest';
import { fakeClock, settle } from '../cloud/testSupport';
import { DiskWriter, diskRetryMs } from './diskWriter';
import { memoryDisk, type Disk } from './settingsFile';

function rig() {
  const t = fakeClock(0);
  const base = memoryDisk();
  let full = false;
  const writes: string[] = [];
  const disk: Disk = {
    get: base.get,
    set: async (key, value) => {
      writes.push(`${key}=${JSON.stringify(value)}`);
      if (full) throw 'No space left on device';
      await base.set(key, value);
    },
  };
  const writer = new DiskWriter(disk, t.clock);
  const heard: boolean[] = [];
  writer.onChange(() => heard.push(writer.behind));
  return { t, base, writer, writes, heard, fill: (on: boolean) => (full = on) };
}

describe('DiskWriter', () => {
  it('fails a write the disk refuses, keeps the latest value of each key and writes it again until it lands', async () => {
    const r = rig();
    r.fill(true);
    await expect(r.writer.set('queue:u', { a: 1 })).rejects.toBe('No space left on device');
    await expect(r.writer.set('queue:u', { a: 2 })).rejects.toBeDefined();
    await expect(r.writer.set('settings', { sound: true })).rejects.toBeDefined();
    expect([r.writer.behind, r.heard]).toEqual([true, [true]]);
    // What was set is what reads answer, though the disk does not hold it yet.
    await expect(r.writer.get('queue:u')).resolves.toEqual({ a: 2 });
    await expect(r.base.get('queue:u')).resolves.toBeUndefined();

    const saved = r.writer.whenSaved();
    r.writes.length = 0;
    await r.t.advance(diskRetryMs);
    expect(r.writes).toEqual(['queue:u={"a":2}', 'settings={"sound":true}']);
    expect(r.writer.behind).toBe(true);

    r.fill(false);
    r.writes.length = 0;
    await r.t.advance(diskRetryMs);
    await saved;
    expect(r.writes).toEqual(['queue:u={"a":2}', 'settings={"sound":true}']);
    await expect(r.base.get('queue:u')).resolves.toEqual({ a: 2 });
    expect([r.writer.behind, r.heard]).toEqual([false, [true, false]]);
  });

  it('a later value that lands replaces one still waiting, so the retry never writes an older one over it', async () => {
    const r = rig();
    r.fill(true);
    await r.writer.set('settings', { onTop: false }).catch(() => {});
    r.fill(false);
    await r.writer.set('settings', { onTop: true });
    expect(r.heard).toEqual([true, false]);
    r.writes.length = 0;
    await r.t.advance(diskRetryMs);
    await settle();
    expect(r.writes).toEqual([]);
    await expect(r.base.get('settings')).resolves.toEqual({ onTop: true });
  });
});
