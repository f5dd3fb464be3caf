import { afterEach, describe, expect, it, vi } from 'vitest';
import { check, downloadAndInstall } from './updater';

// A fake shell answering every call with the next answer of the list, recording the calls.
function shell(...answers: unknown[]) {
  const calls: [string, unknown][] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      calls.push([decodeURIComponent(url.slice('ipc://localhost/'.length)), JSON.parse(init.body as string)]);
      return new Response(JSON.stringify(answers.shift() ?? null), { headers: { 'Content-Type': 'application/json' } });
    }),
  );
  return calls;
}

describe('updater', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('answers the offered update, and installs it by its id alone', async () => {
    const offered = {
      rid: 3,
      currentVersion: '0.3.1',
      version: '0.3.2',
      notes: 'Faster.',
      date: '2026-12-01T00:00:00Z',
    };
    const calls = shell(offered, null);
    const update = await check();
    expect(update).toEqual(offered);
    await downloadAndInstall({ ...update!, version: '9.9.9' });
    expect(calls).toEqual([
      ['plugin:updater|check', {}],
      ['plugin:updater|download_and_install', { rid: 3 }],
    ]);
  });

  it('answers null when nothing newer is offered, and refuses an answer it cannot read', async () => {
    shell(null);
    await expect(check()).resolves.toBeNull();
    for (const odd of [{ version: '0.3.2' }, { rid: 1, version: '' }, [], 'update']) {
      shell(odd);
      await expect(check()).rejects.toBe('The updater answered something unreadable.');
    }
  });
});
