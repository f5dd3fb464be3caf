import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createAuthFacade, normaliseEmail, startBrowserSignIn } from './authFacade';
import { createDataClient } from './dataClient';
import {
  createDesktopSessionStore,
  pendingSignInAccount,
  sessionAccount,
  signInTexts,
  type DesktopSession,
} from './sessionStore';
import { connectInBrowser, signedIn, startSite, type TestSite } from './testSite';
import { fakeKeychain, settle } from './testSupport';

let site: TestSite;
beforeAll(async () => {
  site = await startSite();
});
afterAll(async () => {
  await site?.stop();
});

function newComputer(url = site.url) {
  const keychain = fakeKeychain();
  const store = createDesktopSessionStore({ siteUrl: url, storage: keychain.storage });
  return { keychain, store };
}

describe('signing in against the website', () => {
  it('by the e-mailed code, typed with a space, and the session works for data', async () => {
    const { keychain, store } = newComputer();
    const email = normaliseEmail('  Misty@Example.COM ')!;
    expect(await store.sendSignInEmail(email)).toBeNull();
    const [mail] = await site.outbox(email);
    expect(mail.code).toMatch(/^\d{6}$/);

    const typed = `${mail.code.slice(0, 3)} ${mail.code.slice(3)}`;
    expect(await store.verifyCode(email, typed)).toBeNull();
    const session = await store.current();
    expect(session?.user.email).toBe('misty@example.com');
    expect(keychain.items.has(pendingSignInAccount)).toBe(false);

    const client = createDataClient({ siteUrl: site.url, sessions: store });
    await expect(client.rpc('create_overlay', { p_name: 'Main' })).resolves.toMatchObject({ error: null });
  });

  it('only with the code of the latest e-mail', async () => {
    const { store } = newComputer();
    const email = 'brock@example.com';
    await store.sendSignInEmail(email);
    await store.sendSignInEmail(email);
    const [first, second] = await site.outbox(email);
    expect(await store.verifyCode(email, first.code)).toBe(signInTexts.codeFailed);
    expect(await store.verifyCode(email, second.code)).toBeNull();
  });

  it('by the e-mailed link, but not on a computer that did not ask for it', async () => {
    const email = 'gary@example.com';
    const asking = newComputer();
    await asking.store.sendSignInEmail(email);
    const link = (await site.outbox(email)).at(-1)!.link!;
    expect(link).toMatch(/^velmora:\/\/auth\/callback\?code=/);

    const other = newComputer();
    await site.clearRequests();
    expect(await other.store.finishLink(link)).toBe(signInTexts.linkFailed);
    expect(await site.requests()).toEqual([]);

    expect(await asking.store.finishLink(link)).toBeNull();
    expect((await asking.store.current())?.user.email).toBe(email);
  });

  it('in the browser: the website sends the browser back with a link the app finishes', async () => {
    const { store } = newComputer();
    const email = 'oak@example.com';
    const opened: string[] = [];
    const pending = await startBrowserSignIn(site.url, async (url) => opened.push(url));
    const link = await connectInBrowser(site, opened[0], email);
    expect(link).toMatch(/^velmora:\/\/auth\/connect\?code=[A-Za-z0-9_-]+&state=/);

    expect(await store.finishBrowserSignIn(link, { ...pending, state: 'another-state' })).toBe(
      signInTexts.notFromThisApp,
    );
    expect(await store.finishBrowserSignIn(link, pending)).toBeNull();
    expect((await store.current())?.user.email).toBe(email);
    // The grant is single use.
    expect(await newComputer().store.finishBrowserSignIn(link, pending)).toBe(signInTexts.couldNotSignIn);
  });
});

describe('the session against the website', () => {
  it('is refreshed at start when it ends within a week, and only then', async () => {
    const shortLived = await startSite(['--session-ttl', String(6 * 86_400)]);
    try {
      const { store, session } = await signedIn(shortLived, 'ash@example.com');
      const facade = createAuthFacade(store, () => () => {});
      const seen: (DesktopSession | null)[] = [];
      const stop = facade.watch((s) => seen.push(s));
      await waitFor(() => seen.length >= 2);
      stop();
      const fresh = seen.at(-1)!;
      expect(fresh.token).not.toBe(session.token);
      expect(Date.parse(fresh.expiresAt)).toBeGreaterThanOrEqual(Date.parse(session.expiresAt));
      expect(fresh.user).toEqual(session.user);
    } finally {
      await shortLived.stop();
    }

    const { store, session } = await signedIn(site, 'ash@example.com');
    await site.clearRequests();
    await store.refreshIfDue();
    expect(await site.requests()).toEqual([]);
    expect((await store.current())?.token).toBe(session.token);
  });

  it('ends when its token has been revoked, at the next data action', async () => {
    const { store, client, session, keychain } = await signedIn(site, 'jessie@example.com');
    const heard: (DesktopSession | null)[] = [];
    store.subscribe((s) => heard.push(s));
    // Signed out on another device that shared the token.
    const revoked = await fetch(`${site.url}/api/desktop/sign-out`, {
      method: 'POST',
      headers: { authorization: `Bearer ${session.token}` },
    });
    expect(revoked.status).toBe(200);

    await expect(client.from('hunts').delete().eq('id', crypto.randomUUID())).resolves.toEqual({
      data: null,
      error: { status: 401, code: 'unauthorized', message: 'Signed out' },
    });
    expect(keychain.items.has(sessionAccount)).toBe(false);
    expect(heard).toEqual([null]);
  });

  it('signs out on the website too', async () => {
    const { store, client } = await signedIn(site, 'james@example.com');
    const token = (await store.current())!.token;
    await store.signOut();
    expect(await store.current()).toBeNull();
    const again = await fetch(`${site.url}/api/desktop/data/list-overlays`, {
      headers: { authorization: `Bearer ${token}` },
    });
    expect(again.status).toBe(401);
    await expect(client.rpc('create_overlay', { p_name: 'x' })).resolves.toMatchObject({
      error: { message: 'Not signed in' },
    });
  });

  it('reports the website unreachable as such', async () => {
    const gone = await startSite();
    const url = gone.url;
    await gone.stop();
    const { store } = newComputer(url);
    expect(await store.sendSignInEmail('ash@example.com')).toBe(signInTexts.unreachable);
  });
});

async function waitFor(done: () => boolean): Promise<void> {
  for (let i = 0; i < 500 && !done(); i++) await settle();
  if (!done()) throw new Error('the expected change did not come');
}
