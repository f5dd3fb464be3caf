import { describe, expect, it } from 'vitest';
import { challengeFor } from './signInSecrets';
import type { SecretStorage } from './keychainStorage';
import {
  createDesktopSessionStore,
  isDesktopSession,
  keyringSignOutProblem,
  pendingSignInAccount,
  sessionAccount,
  signInTexts,
  type DesktopSession,
} from './sessionStore';
import { fakeFetch, fakeKeychain, type SeenRequest } from './testSupport';

const site = 'http://site.test';
const day = 86_400_000;
const now = Date.parse('2025-06-01T12:00:00Z');
const tokenOf = (tag: string) => `vel_${tag.padEnd(43, 'x')}`;

function sessionAnswer(tag: string, expires = '2025-07-01T12:00:00Z', user = { id: 'u-1', email: 'ash@example.com' }) {
  return { token: tokenOf(tag), expires_at: expires, user };
}

function stored(tag: string, expiresAt: string, userId = 'u-1'): DesktopSession {
  return { token: tokenOf(tag), expiresAt, user: { id: userId, email: 'ash@example.com' } };
}

type Reply = Parameters<typeof fakeFetch>[0];

function rig(reply: Reply, items: Record<string, string> = {}) {
  const keychain = fakeKeychain(items);
  const http = fakeFetch(reply);
  const store = createDesktopSessionStore({
    siteUrl: site,
    storage: keychain.storage,
    fetcher: http.fetcher,
    now: () => now,
  });
  const heard: (string | null)[] = [];
  store.subscribe((s) => heard.push(s ? s.token : null));
  const path = (r: SeenRequest) => r.url.slice(`${site}/api/desktop/`.length);
  return { store, keychain, http, heard, paths: () => http.requests.map(path) };
}

const withSession = (s: DesktopSession) => ({ [sessionAccount]: JSON.stringify(s) });
const pendingFor = (email: string, verifier: string) => ({
  [pendingSignInAccount]: JSON.stringify({ email, verifier }),
});

describe('e-mail code sign-in', () => {
  it('keeps the verifier before sending only its challenge, and reads the answer', async () => {
    let pendingAtSend: unknown;
    const r = rig(() => {
      pendingAtSend = JSON.parse(r.keychain.items.get(pendingSignInAccount)!);
      return { json: { sent: true } };
    });
    await expect(r.store.sendSignInEmail('ash@example.com')).resolves.toBeNull();
    const { email, verifier } = pendingAtSend as { email: string; verifier: string };
    expect(email).toBe('ash@example.com');
    const [req] = r.http.requests;
    expect(req.url).toBe(`${site}/api/desktop/sign-in/email`);
    expect(req.method).toBe('POST');
    expect(req.headers).toEqual({ 'content-type': 'application/json' });
    expect(req.cache).toBe('no-store');
    expect(req.body).toEqual({ email: 'ash@example.com', challenge: await challengeFor(verifier) });
  });

  it.each([
    [{ json: { sent: true } }, null],
    [
      { json: { sent: false, message: 'Wait a minute, then ask for a new code.' } },
      'Wait a minute, then ask for a new code.',
    ],
    [{ json: { sent: 'true' } }, signInTexts.unreachable],
    [{ json: { sent: false, message: ' ' } }, signInTexts.unreachable],
    [{ text: 'not json' }, signInTexts.unreachable],
    [{ status: 400, json: { code: 'invalid_email' } }, signInTexts.checkEmail],
    ['no answer' as const, signInTexts.unreachable],
  ])('answers %j with %s', async (reply, text) => {
    const r = rig(() => reply);
    await expect(r.store.sendSignInEmail('ash@example.com')).resolves.toBe(text);
  });

  it('a second request replaces the pending verifier', async () => {
    const r = rig(() => ({ json: { sent: true } }));
    await r.store.sendSignInEmail('ash@example.com');
    const first = r.keychain.items.get(pendingSignInAccount);
    await r.store.sendSignInEmail('ash@example.com');
    expect(r.keychain.items.get(pendingSignInAccount)).not.toBe(first);
  });

  it('sends the six digits typed with white space, the given address and the pending verifier', async () => {
    const r = rig(() => ({ json: sessionAnswer('a') }), pendingFor('old@example.com', 'v-1'));
    await expect(r.store.verifyCode('ash@example.com', ' 123 456 ')).resolves.toBeNull();
    expect(r.http.requests[0].body).toEqual({ email: 'ash@example.com', code: '123456', verifier: 'v-1', label: null });
    expect(r.keychain.items.get(sessionAccount)).toBe(
      JSON.stringify({
        token: tokenOf('a'),
        expiresAt: '2025-07-01T12:00:00Z',
        user: { id: 'u-1', email: 'ash@example.com' },
      }),
    );
    expect(r.keychain.items.has(pendingSignInAccount)).toBe(false);
    expect(r.heard).toEqual([tokenOf('a')]);
  });

  it.each([
    ['12345', pendingFor('a@b.co', 'v'), signInTexts.enterCode],
    ['1234567', pendingFor('a@b.co', 'v'), signInTexts.enterCode],
    ['12345a', pendingFor('a@b.co', 'v'), signInTexts.enterCode],
    ['123456', {}, signInTexts.codeFailed],
  ])('refuses code %s without a request', async (code, items, text) => {
    const r = rig(() => ({ json: sessionAnswer('a') }), items);
    await expect(r.store.verifyCode('a@b.co', code)).resolves.toBe(text);
    expect(r.http.requests).toHaveLength(0);
  });

  it.each([
    [{ status: 400, json: { error: 'invalid_code' } }, signInTexts.codeFailed],
    [{ status: 400, json: { error: 'expired' } }, signInTexts.expired],
    [{ json: { ...sessionAnswer('a'), token: 'vel_short' } }, signInTexts.codeFailed],
    [{ json: { ...sessionAnswer('a'), expires_at: 'soon' } }, signInTexts.codeFailed],
    [{ json: { token: tokenOf('a'), expires_at: '2025-07-01T12:00:00Z' } }, signInTexts.codeFailed],
    ['no answer' as const, signInTexts.unreachable],
  ])('a refused code (%j) leaves everything stored as it was', async (reply, text) => {
    const r = rig(() => reply, pendingFor('a@b.co', 'v'));
    await expect(r.store.verifyCode('a@b.co', '123456')).resolves.toBe(text);
    expect(r.keychain.items.has(sessionAccount)).toBe(false);
    expect(r.keychain.items.has(pendingSignInAccount)).toBe(true);
    expect(r.heard).toEqual([]);
  });
});

describe('e-mailed link and browser sign-in', () => {
  it('finishes a link with its code and the pending verifier; refuses without a request otherwise', async () => {
    const r = rig(() => ({ json: sessionAnswer('l') }), pendingFor('a@b.co', 'v-9'));
    await expect(r.store.finishLink('velmora://auth/callback?code=link%2Dcode')).resolves.toBeNull();
    expect(r.paths()).toEqual(['sign-in/link']);
    expect(r.http.requests[0].body).toEqual({ token: 'link-code', verifier: 'v-9', label: null });

    const elsewhere = rig(() => ({ json: sessionAnswer('l') }));
    await expect(elsewhere.store.finishLink('velmora://auth/callback?code=abc')).resolves.toBe(signInTexts.linkFailed);
    await expect(r.store.finishLink('velmora://auth/callback')).resolves.toBe(signInTexts.linkFailed);
    expect(elsewhere.http.requests).toHaveLength(0);
    expect(r.http.requests).toHaveLength(1);
  });

  const code = 'C'.repeat(43);
  const pending = { secret: 's'.repeat(43), state: 'state-0123456789abcdefgh' };

  it('finishes a browser sign-in whose state matches the pending one', async () => {
    const r = rig(() => ({ json: sessionAnswer('b') }));
    const link = `velmora://auth/connect?code=${code}&state=${pending.state}`;
    await expect(r.store.finishBrowserSignIn(link, pending)).resolves.toBeNull();
    expect(r.paths()).toEqual(['sign-in']);
    expect(r.http.requests[0].body).toEqual({ code, verifier: pending.secret, label: null });
    expect(r.heard).toEqual([tokenOf('b')]);
  });

  it.each([
    ['another state', `velmora://auth/connect?code=${code}&state=otherstate`, pending],
    ['nothing pending', `velmora://auth/connect?code=${code}&state=${pending.state}`, null],
    ['a fragment', `velmora://auth/connect?code=${code}&state=${pending.state}#x`, pending],
  ])('refuses a connect link with %s without a request', async (_, link, p) => {
    const r = rig(() => ({ json: sessionAnswer('b') }));
    await expect(r.store.finishBrowserSignIn(link, p)).resolves.toBe(signInTexts.notFromThisApp);
    expect(r.http.requests).toHaveLength(0);
  });

  it('reports a refused or expired connect code', async () => {
    const link = `velmora://auth/connect?code=${code}&state=${pending.state}`;
    const refused = rig(() => ({ status: 400, json: { error: 'invalid_grant' } }));
    await expect(refused.store.finishBrowserSignIn(link, pending)).resolves.toBe(signInTexts.couldNotSignIn);
    const expired = rig(() => ({ status: 400, json: { error: 'expired' } }));
    await expect(expired.store.finishBrowserSignIn(link, pending)).resolves.toBe(signInTexts.expired);
  });
});

describe('the stored session', () => {
  it('reads a damaged or ill-formed record as no session', async () => {
    for (const text of [
      '{"token":',
      JSON.stringify({ ...stored('a', 'x') }),
      'null',
      JSON.stringify({ token: tokenOf('a') }),
    ]) {
      const r = rig(() => 'no answer', { [sessionAccount]: text });
      await expect(r.store.current()).resolves.toBeNull();
    }
    expect(isDesktopSession(stored('a', '2025-07-01T00:00:00Z'))).toBe(true);
    expect(isDesktopSession({ ...stored('a', '2025-07-01T00:00:00Z'), user: null })).toBe(false);
  });

  it.each([
    ['8 days', now + 8 * day, [], 'kept'],
    ['6 days', now + 6 * day, ['session/refresh'], 'replaced'],
    ['no time', now, [], 'removed'],
    ['a passed expiry', now - 60_000, [], 'removed'],
  ])('with %s left, refreshes as due', async (_, expiry, paths, outcome) => {
    const old = stored('old', new Date(expiry).toISOString());
    const r = rig(() => ({ json: sessionAnswer('new') }), withSession(old));
    await r.store.refreshIfDue();
    expect(r.paths()).toEqual(paths);
    const after = await r.store.current();
    expect(after?.token ?? 'removed').toBe({ kept: old.token, replaced: tokenOf('new'), removed: 'removed' }[outcome]);
    if (paths.length) expect(r.http.requests[0].headers).toEqual({ authorization: `Bearer ${old.token}` });
    if (paths.length) expect(r.http.requests[0].body).toBeUndefined();
  });

  it.each([
    [{ status: 500, json: {} }, 'old'],
    ['no answer' as const, 'old'],
    [{ json: { token: 'bad' } }, 'old'],
    [{ status: 401, json: { code: 'unauthorized' } }, null],
  ])('a refresh answered %j keeps or ends the session', async (reply, left) => {
    const r = rig(() => reply, withSession(stored('old', new Date(now + day).toISOString())));
    await r.store.refreshIfDue();
    expect((await r.store.current())?.token ?? null).toBe(left && tokenOf(left));
  });

  it('runs one refresh at a time; a later call starts a new one', async () => {
    const r = rig(
      () => ({ json: sessionAnswer('new', new Date(now + day).toISOString()) }),
      withSession(stored('old', new Date(now + day).toISOString())),
    );
    await Promise.all([r.store.refreshIfDue(), r.store.refreshIfDue()]);
    expect(r.paths()).toEqual(['session/refresh']);
    await r.store.refreshIfDue();
    expect(r.paths()).toEqual(['session/refresh', 'session/refresh']);
  });

  it.each([[{ json: sessionAnswer('late') }], [{ status: 401, json: {} }]])(
    'a late refresh answer (%j) does not undo a sign-in made while it was on its way',
    async (reply) => {
      let answer: (v: typeof reply) => void = () => {};
      const r = rig(
        () => new Promise((resolve) => (answer = resolve)),
        withSession(stored('a', new Date(now + day).toISOString())),
      );
      const refreshing = r.store.refreshIfDue();
      await new Promise((resolve) => setTimeout(resolve, 0));
      r.keychain.items.set(sessionAccount, JSON.stringify(stored('b', '2025-08-01T00:00:00Z', 'u-2')));
      answer(reply);
      await refreshing;
      expect((await r.store.current())?.token).toBe(tokenOf('b'));
      expect(r.heard).toEqual([]);
    },
  );

  it('a refused token ends the session only while it is still the stored one', async () => {
    const r = rig(() => 'no answer', withSession(stored('a', '2025-08-01T00:00:00Z')));
    await r.store.refused(tokenOf('old'));
    expect(await r.store.current()).not.toBeNull();
    await r.store.refused(tokenOf('a'));
    expect(await r.store.current()).toBeNull();
    expect(r.heard).toEqual([null]);
  });

  it('signs out locally even when the website cannot be reached, and tells it with the token', async () => {
    const r = rig(() => 'no answer', withSession(stored('a', '2025-08-01T00:00:00Z')));
    await expect(r.store.signOut()).resolves.toBeNull();
    expect(r.keychain.items.has(sessionAccount)).toBe(false);
    expect(r.heard).toEqual([null]);
    expect(r.paths()).toEqual(['sign-out']);
    expect(r.http.requests[0].headers).toEqual({ authorization: `Bearer ${tokenOf('a')}` });
  });

  it('signs out at once while the keychain does not answer: the website hears, the app forgets, the user is told', async () => {
    const keychain = fakeKeychain(withSession(stored('a', new Date(now + day).toISOString())));
    let hung = false;
    let giveUp: (text: string) => void = () => {};
    const storage: SecretStorage = {
      getItem: (key) => (hung ? new Promise(() => {}) : keychain.storage.getItem(key)),
      setItem: (key, value) => keychain.storage.setItem(key, value),
      removeItem: (key) => (hung ? new Promise((_, reject) => (giveUp = reject)) : keychain.storage.removeItem(key)),
    };
    const http = fakeFetch(() => ({ json: { ok: true } }));
    const store = createDesktopSessionStore({ siteUrl: site, storage, fetcher: http.fetcher, now: () => now });
    const heard: (string | null)[] = [];
    store.subscribe((s) => heard.push(s ? s.token : null));
    await store.current();

    hung = true;
    const signingOut = store.signOut();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(heard).toEqual([null]);
    expect(http.requests.map((r) => [r.url, r.headers.authorization])).toEqual([
      [`${site}/api/desktop/sign-out`, `Bearer ${tokenOf('a')}`],
    ]);

    giveUp('The keyring did not answer');
    await expect(signingOut).resolves.toBe(keyringSignOutProblem);
    // The keychain still holds the session, but it counts for nothing in this run.
    hung = false;
    expect(keychain.items.has(sessionAccount)).toBe(true);
    await expect(store.current()).resolves.toBeNull();
    await store.refreshIfDue();
    expect(http.requests).toHaveLength(1);
  });

  it('calls listeners in the order they subscribed, and a removed listener no longer hears', async () => {
    const r = rig(() => ({ json: sessionAnswer('a') }), pendingFor('a@b.co', 'v'));
    const order: string[] = [];
    r.store.subscribe(() => order.push('second'));
    const stop = r.store.subscribe(() => order.push('third'));
    r.store.subscribe(() => {
      throw new Error('a broken listener');
    });
    r.store.subscribe(() => order.push('fourth'));
    stop();
    await r.store.verifyCode('a@b.co', '123456');
    expect(r.heard).toHaveLength(1);
    expect(order).toEqual(['second', 'fourth']);
  });

  it('passes a keychain failure to the caller', async () => {
    const r = rig(() => ({ json: { sent: true } }));
    r.keychain.fail('The keyring is locked');
    await expect(r.store.sendSignInEmail('a@b.co')).rejects.toBe('The keyring is locked');
    expect(r.http.requests).toHaveLength(0);
  });
});
