import { afterEach, describe, expect, it, vi } from 'vitest';
import { Store } from './store';

// A fake shell: answers each store command from the table, recording the calls.
function shell(answers: Record<string, unknown>) {
  const calls: [string, unknown][] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(url.slice('ipc://localhost/'.length));
      calls.push([command, JSON.parse(init.body as string)]);
      const answer = answers[command];
      if (answer instanceof Error) return new Response(JSON.stringify(answer.message), { status: 400 });
      return new Response(JSON.stringify(answer ?? null), { headers: { 'Content-Type': 'application/json' } });
    }),
  );
  return calls;
}

describe('Store', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('loads by path with its options and works on the resource id it answered', async () => {
    const calls = shell({ 'plugin:store|load': 7, 'plugin:store|get': [{ sound: true }, true] });
    const store = await Store.load('velmora.json', { autoSave: false, defaults: {} });
    await expect(store.get('settings')).resolves.toEqual({ sound: true });
    await store.set('settings', undefined);
    await store.save();
    expect(calls).toEqual([
      ['plugin:store|load', { path: 'velmora.json', options: { autoSave: false, defaults: {} } }],
      ['plugin:store|get', { rid: 7, key: 'settings' }],
      ['plugin:store|set', { rid: 7, key: 'settings', value: null }],
      ['plugin:store|save', { rid: 7 }],
    ]);
  });

  it('reads a missing key as undefined, and a stored null as null', async () => {
    shell({ 'plugin:store|load': 1, 'plugin:store|get': [null, false] });
    const store = await Store.load('velmora.json');
    await expect(store.get('queue:u1')).resolves.toBeUndefined();
    shell({ 'plugin:store|get': [null, true] });
    await expect(store.get('queue:u1')).resolves.toBeNull();
  });

  it('fails a load with the shell’s text, and one without a resource id', async () => {
    shell({ 'plugin:store|load': new Error("Velmora couldn't read its settings file velmora.json") });
    await expect(Store.load('velmora.json')).rejects.toMatch(/couldn't read its settings file/);
    shell({ 'plugin:store|load': 'seven' });
    await expect(Store.load('velmora.json')).rejects.toMatch(/no resource id/);
  });
});
