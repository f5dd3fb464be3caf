import { describe, expect, it } from 'vitest';
import { openSettingsFile, settingsProblem, type Invoke } from './settingsFile';

// A stand-in for the shell's store service: one resource, a map of values, and every call logged.
function fakeStore(opts: { loadFails?: unknown; failKey?: string; loadedAnyway?: boolean } = {}) {
  const values = new Map<string, unknown>();
  const calls: [string, Record<string, unknown>][] = [];
  let releaseSave: (() => void) | null = null;
  let holdSaves = false;
  const call = (async (cmd: string, args: Record<string, unknown> = {}) => {
    calls.push([cmd, args]);
    switch (cmd) {
      case 'plugin:store|load':
        if (opts.loadFails !== undefined) throw opts.loadFails;
        return 7;
      case 'plugin:store|get_store':
        return opts.loadedAnyway ? 7 : null;
      case 'plugin:store|get':
        if (args.key === opts.failKey) throw 'the store is closed';
        return [values.has(args.key as string) ? values.get(args.key as string) : null, values.has(args.key as string)];
      case 'plugin:store|set':
        values.set(args.key as string, args.value);
        return null;
      case 'plugin:store|save':
        if (holdSaves) await new Promise<void>((resolve) => (releaseSave = resolve));
        return null;
    }
    throw `unknown command ${cmd}`;
  }) as Invoke;
  return {
    call,
    calls,
    values,
    holdSaves: () => (holdSaves = true),
    releaseSave: () => releaseSave?.(),
  };
}

describe('openSettingsFile', () => {
  it('loads velmora.json without auto-save or defaults and reads [value, exists] pairs', async () => {
    const store = fakeStore();
    const { disk, problem } = await openSettingsFile(store.call);
    expect(problem).toBeNull();
    expect(store.calls[0]).toEqual([
      'plugin:store|load',
      {
        path: 'velmora.json',
        options: { autoSave: false, defaults: {}, keptFirst: ['queue:', 'timer:'], stampOnExit: 'endedAt' },
      },
    ]);
    store.values.set('settings', null);
    await expect(disk.get('settings')).resolves.toBeNull();
    await expect(disk.get('queue:never')).resolves.toBeUndefined();
    expect(store.calls[2]).toEqual(['plugin:store|get', { rid: 7, key: 'queue:never' }]);
  });

  it('completes a set only once the file is saved', async () => {
    const store = fakeStore();
    const { disk } = await openSettingsFile(store.call);
    store.holdSaves();
    let done = false;
    const setting = disk.set('settings', { sound: true }).then(() => (done = true));
    await new Promise((r) => setTimeout(r, 0));
    expect(done).toBe(false);
    expect(store.calls.slice(1)).toEqual([
      ['plugin:store|set', { rid: 7, key: 'settings', value: { sound: true } }],
      ['plugin:store|save', { rid: 7 }],
    ]);
    store.releaseSave();
    await setting;
    expect(done).toBe(true);
  });

  it('passes the store service failure of a get to the caller', async () => {
    const store = fakeStore({ failKey: 'settings' });
    const { disk } = await openSettingsFile(store.call);
    await expect(disk.get('settings')).rejects.toBe('the store is closed');
  });

  it("keeps what the store could read of a damaged file, and tells what became of it in the store's words", async () => {
    const note =
      "Velmora couldn't read its settings file velmora.json (it isn't valid JSON), so it was put aside as velmora.json.bad-20261216T131500Z. What could still be read from it was kept.";
    const store = fakeStore({ loadFails: note, loadedAnyway: true });
    const { disk, problem } = await openSettingsFile(store.call);
    expect(problem).toBe(note);
    await disk.set('settings', {});
    expect(store.calls.at(-1)).toEqual(['plugin:store|save', { rid: 7 }]);
  });

  it('falls back to a disk kept in memory when the file cannot be opened, saying why', async () => {
    const why =
      "Velmora isn't allowed to open its settings file velmora.json (Permission denied), so it was left as it is and changes on this computer won't be kept after you quit. Restart the app once the file can be read.";
    expect((await openSettingsFile(fakeStore({ loadFails: why }).call)).problem).toBe(why);
    const store = fakeStore({ loadFails: new Error('no shell') });
    const { disk, problem } = await openSettingsFile(store.call);
    expect(problem).toBe(settingsProblem);
    const value = { hotkeys: { up: 'Control+F1' } };
    await disk.set('settings', value);
    value.hotkeys.up = 'changed after the set';
    await expect(disk.get('settings')).resolves.toEqual({ hotkeys: { up: 'Control+F1' } });
    await expect(disk.get('missing')).resolves.toBeUndefined();
    expect(store.calls).toHaveLength(2);
  });
});
