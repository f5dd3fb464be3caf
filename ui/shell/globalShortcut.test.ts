import { afterEach, describe, expect, it, vi } from 'vitest';

// A fake shell: answers each command from the table (an Error answers its message as the
// failure text), recording the calls; plugin:event|listen answers listener ids.
function shell(answers: Record<string, unknown>) {
  const calls: [string, unknown][] = [];
  let listenerId = 1;
  vi.stubGlobal('window', {});
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const command = decodeURIComponent(url.slice('ipc://localhost/'.length));
      calls.push([command, JSON.parse(init.body as string)]);
      const answer = command === 'plugin:event|listen' ? listenerId++ : answers[command];
      if (answer instanceof Error) return new Response(JSON.stringify(answer.message), { status: 400 });
      return new Response(JSON.stringify(answer ?? null), { headers: { 'Content-Type': 'application/json' } });
    }),
  );
  return calls;
}

async function load() {
  const shortcuts = await import('./globalShortcut');
  const { deliverForTest } = await import('./event');
  return { ...shortcuts, press: (payload: unknown) => void deliverForTest('global-shortcut', payload) };
}

describe('global shortcuts', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it('registers each shortcut on a channel of its own and routes presses and releases by channel', async () => {
    const calls = shell({});
    const { register, press } = await load();
    const up: string[] = [];
    const down: string[] = [];
    await register('Alt+Equal', (e) => up.push(`${e.shortcut} ${e.state}`));
    await register(['Alt+Minus'], (e) => down.push(`${e.shortcut} ${e.state}`));
    expect(calls).toEqual([
      ['plugin:event|listen', { event: 'global-shortcut' }],
      ['plugin:global-shortcut|register', { shortcuts: ['Alt+Equal'], handler: 1 }],
      ['plugin:global-shortcut|register', { shortcuts: ['Alt+Minus'], handler: 2 }],
    ]);
    press({ channel: 1, shortcut: 'Alt+Equal', state: 'Pressed' });
    press({ channel: 2, shortcut: 'Alt+Minus', state: 'Pressed' });
    press({ channel: 1, shortcut: 'Alt+Equal', state: 'Released' });
    for (const bad of [
      null,
      'x',
      { channel: '1', shortcut: 'Alt+Equal', state: 'Pressed' },
      { channel: 1, state: 'Held' },
    ])
      press(bad);
    press({ channel: 9, shortcut: 'Alt+KeyQ', state: 'Pressed' });
    expect(up).toEqual(['Alt+Equal Pressed', 'Alt+Equal Released']);
    expect(down).toEqual(['Alt+Minus Pressed']);
  });

  it("fails with the shell's text when a shortcut cannot be taken, and never calls that handler", async () => {
    shell({ 'plugin:global-shortcut|register': new Error('Another app is using Control+Alt+KeyK.') });
    const { register, press } = await load();
    const seen: unknown[] = [];
    await expect(register('Control+Alt+KeyK', (e) => seen.push(e))).rejects.toBe(
      'Another app is using Control+Alt+KeyK.',
    );
    press({ channel: 1, shortcut: 'Control+Alt+KeyK', state: 'Pressed' });
    expect(seen).toEqual([]);
  });

  it('unregisters, answers whether a shortcut is registered, and forgets handlers when all go', async () => {
    const calls = shell({ 'plugin:global-shortcut|is_registered': true });
    const { register, unregister, unregisterAll, isRegistered, press } = await load();
    const seen: unknown[] = [];
    await register('F5', (e) => seen.push(e));
    await expect(isRegistered('F5')).resolves.toBe(true);
    await unregister('F5');
    await unregisterAll();
    press({ channel: 1, shortcut: 'F5', state: 'Pressed' });
    expect(seen).toEqual([]);
    expect(calls.slice(2)).toEqual([
      ['plugin:global-shortcut|is_registered', { shortcut: 'F5' }],
      ['plugin:global-shortcut|unregister', { shortcuts: ['F5'] }],
      ['plugin:global-shortcut|unregister_all', {}],
    ]);
  });
});
