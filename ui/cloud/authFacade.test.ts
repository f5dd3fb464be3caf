import { describe, expect, it, vi } from 'vitest';
import {
  createAuthFacade,
  keyringRetryMs,
  keyringWaiting,
  normaliseEmail,
  refreshIntervalMs,
  startBrowserSignIn,
} from './authFacade';
import { challengeFor } from './signInSecrets';
import { createDesktopSessionStore, sessionAccount, type DesktopSession } from './sessionStore';
import { fakeFetch, fakeKeychain, settle } from './testSupport';

const tokenOf = (tag: string) => `vel_${tag.padEnd(43, 'x')}`;
const session = (tag: string, expiresAt: string): DesktopSession => ({
  token: tokenOf(tag),
  expiresAt,
  user: { id: 'u-1', email: 'ash@example.com' },
});

function rig(stored: DesktopSession | null, now: number) {
  const keychain = fakeKeychain(stored ? { [sessionAccount]: JSON.stringify(stored) } : {});
  const http = fakeFetch(() => ({
    json: {
      token: tokenOf('fresh'),
      expires_at: '2030-01-01T00:00:00Z',
      user: { id: 'u-1', email: 'ash@example.com' },
    },
  }));
  const store = createDesktopSessionStore({
    siteUrl: 'http://site.test',
    storage: keychain.storage,
    fetcher: http.fetcher,
    now: () => now,
  });
  let tickRefresh = () => {};
  const stopRepeat = vi.fn();
  const repeat = vi.fn((_ms: number, fn: () => void) => {
    tickRefresh = fn;
    return stopRepeat;
  });
  const waits: [number, () => void][] = [];
  const after = (ms: number, fn: () => void) => {
    waits.push([ms, fn]);
    return () => {};
  };
  const facade = createAuthFacade(store, repeat, after, () => now);
  return { keychain, http, store, facade, repeat, stopRepeat, waits, tickRefresh: () => tickRefresh() };
}

describe('AuthFacade.watch', () => {
  it('reports the stored session without waiting for the site, then the refresh of a due one', async () => {
    const now = Date.parse('2025-06-01T00:00:00Z');
    const r = rig(session('old', '2025-06-03T00:00:00Z'), now);
    const seen: (string | null)[] = [];
    r.facade.watch((s) => seen.push(s && s.token));
    await settle();
    expect(r.http.requests.map((q) => q.url)).toEqual(['http://site.test/api/desktop/session/refresh']);
    // The first report is the stored session; the refresh's save is heard through the subscription.
    expect(seen).toEqual([tokenOf('old'), tokenOf('fresh')]);
    await r.store.signOut();
    expect(seen.at(-1)).toBeNull();
  });

  it('reports signed out at once for an expired session, and refreshes every 6 hours until stopped', async () => {
    const now = Date.parse('2025-06-01T00:00:00Z');
    const r = rig(session('old', '2025-05-31T00:00:00Z'), now);
    const seen: (string | null)[] = [];
    const stop = r.facade.watch((s) => seen.push(s && s.token));
    await settle();
    expect(seen.at(-1)).toBeNull();
    expect(r.http.requests).toHaveLength(0);
    expect(r.repeat).toHaveBeenCalledWith(refreshIntervalMs, expect.any(Function));

    r.keychain.items.set(sessionAccount, JSON.stringify(session('again', '2025-06-02T00:00:00Z')));
    r.tickRefresh();
    await settle();
    expect(r.http.requests).toHaveLength(1);
    const heard = seen.length;
    stop();
    expect(r.stopRepeat).toHaveBeenCalled();
    await r.store.signOut();
    expect(seen).toHaveLength(heard);
  });

  it('keeps the session unknown while the keychain cannot be read, tries again, and reports once it answers', async () => {
    const now = Date.parse('2025-06-01T00:00:00Z');
    const r = rig(session('kept', '2025-07-01T00:00:00Z'), now);
    r.keychain.fail("The keyring didn't answer in time. If it asks for its password, unlock it, then try again.");
    const seen: unknown[] = [];
    const keyring: (string | null)[] = [];
    r.facade.watch(
      (s) => seen.push(s && s.token),
      (text) => keyring.push(text),
    );
    await settle();
    expect([seen, keyring]).toEqual([[], [keyringWaiting]]);
    for (const pause of keyringRetryMs.slice(0, 3)) {
      expect(r.waits.at(-1)![0]).toBe(pause);
      r.waits.at(-1)![1]();
      await settle();
    }
    expect([seen, keyring]).toEqual([[], [keyringWaiting]]);

    r.keychain.fail(null);
    r.waits.at(-1)![1]();
    await settle();
    expect([seen, keyring]).toEqual([[tokenOf('kept')], [keyringWaiting, null]]);
  });
});

describe('startBrowserSignIn', () => {
  it("opens the connect page with the secret's challenge and a 24-character state", async () => {
    const opened: string[] = [];
    const pending = await startBrowserSignIn('http://site.test', async (url) => opened.push(url));
    expect(pending.secret).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(pending.state).toMatch(/^[A-Za-z0-9_-]{24}$/);
    expect(opened).toEqual([
      `http://site.test/desktop/connect?challenge=${await challengeFor(pending.secret)}&state=${pending.state}`,
    ]);
  });

  it('passes a failure of the opener on', async () => {
    await expect(startBrowserSignIn('http://site.test', () => Promise.reject('no browser'))).rejects.toBe('no browser');
  });
});

describe('normaliseEmail', () => {
  it.each([
    ['  Ash@Example.COM ', 'ash@example.com'],
    ['a@b.c', 'a@b.c'],
    ['a@.b.c', 'a@.b.c'],
    ['ash@example', null],
    ['ash@example.', null],
    ['ash@.com', null],
    ['ash@@example.com', null],
    ['ash smith@example.com', null],
    ['@example.com', null],
    ['', null],
    [`${'a'.repeat(242)}@example.com`, `${'a'.repeat(242)}@example.com`],
    [`${'a'.repeat(243)}@example.com`, null],
  ])('%s → %s', (typed, expected) => {
    expect(normaliseEmail(typed)).toBe(expected);
  });
});
