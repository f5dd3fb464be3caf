import { afterEach, describe, expect, it, vi } from 'vitest';

// The page's event module over a shell that answers each listen with the next listener id.
async function withListenIds() {
  vi.stubGlobal('window', {});
  let id = 1;
  vi.stubGlobal(
    'fetch',
    vi.fn(async () => new Response(String(id++), { headers: { 'Content-Type': 'application/json' } })),
  );
  return import('./event');
}

describe('listen', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it('delivers events by name until the listener stops, and tells the shell both ways', async () => {
    let next = 1;
    const calls: [string, unknown][] = [];
    vi.stubGlobal('window', {});
    vi.stubGlobal(
      'fetch',
      vi.fn(async (url: string, init: RequestInit) => {
        calls.push([decodeURIComponent(url.slice('ipc://localhost/'.length)), JSON.parse(init.body as string)]);
        return new Response(JSON.stringify(url.includes('unlisten') ? null : next++), {
          headers: { 'Content-Type': 'application/json' },
        });
      }),
    );
    const { listen, deliverForTest } = await import('./event');
    const seen: unknown[] = [];
    const stop = await listen<string>('tray-action', (e) => seen.push(e.payload));
    await listen('clock', () => seen.push('tick'));
    void deliverForTest('tray-action', 'up');
    void deliverForTest('clock', null);
    void deliverForTest('other', 1);
    stop();
    stop();
    void deliverForTest('tray-action', 'down');
    expect(seen).toEqual(['up', 'tick']);
    await vi.waitFor(() => expect(calls.length).toBe(3), { timeout: 15_000 });
    expect(calls).toEqual([
      ['plugin:event|listen', { event: 'tray-action' }],
      ['plugin:event|listen', { event: 'clock' }],
      ['plugin:event|unlisten', { event: 'tray-action', eventId: 1 }],
    ]);
  });

  it('hears an event that comes before the answer to its listen, once the listener is in place', async () => {
    vi.stubGlobal('window', {});
    let answer: (() => void) | null = null;
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => {
        await new Promise<void>((resolve) => (answer = resolve));
        return new Response('1', { headers: { 'Content-Type': 'application/json' } });
      }),
    );
    const { listen, deliverForTest } = await import('./event');
    const seen: unknown[] = [];
    const listening = listen<string>('tray-action', (e) => seen.push(e.payload));
    await vi.waitFor(() => expect(answer).not.toBeNull());
    void deliverForTest('tray-action', 'up');
    void deliverForTest('clock', null);
    expect(seen).toEqual([]);
    answer!();
    await listening;
    expect(seen).toEqual(['up']);
  });

  it('keeps delivering to other listeners when one throws', async () => {
    const { listen, deliverForTest } = await withListenIds();
    const seen: string[] = [];
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await listen('clock', () => {
      throw new Error('boom');
    });
    await listen('clock', () => seen.push('second'));
    void deliverForTest('clock', null);
    expect(seen).toEqual(['second']);
  });

  it('hands listeners the delivery id, and answers what settles once their promises have', async () => {
    const { listen, deliverForTest } = await withListenIds();
    let save!: () => void;
    const seen: unknown[] = [];
    await listen('tray-action', (e) => {
      seen.push(e.id);
      return new Promise<void>((done) => (save = done));
    });
    await listen('clock', () => {});
    expect(deliverForTest('clock', null)).toBeUndefined();
    let dealt = false;
    void deliverForTest('tray-action', 'up', 'p-1')!.then(() => (dealt = true));
    await Promise.resolve();
    expect([seen, dealt]).toEqual([['p-1'], false]);
    save();
    await vi.waitFor(() => expect(dealt).toBe(true));
  });
});
