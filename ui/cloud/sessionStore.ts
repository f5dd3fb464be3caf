// The desktop session store: owns the session record in the keychain, talks to the desktop API's
// session endpoints and tells its listeners about every save and removal.
import { siteUrl as builtSiteUrl } from './buildSettings';
import { keychainStorage, type SecretStorage } from './keychainStorage';
import { isRecord, sendRequest, type Fetcher, type HttpAnswer } from './request';
import { challengeFor, randomSecret } from './signInSecrets';
import { parseCallbackLink, parseConnectLink } from './signInLinks';

export interface DesktopSession {
  token: string;
  expiresAt: string;
  user: { id: string; email: string };
}

export interface PendingEmailSignIn {
  email: string;
  verifier: string;
}

/** A browser sign-in waiting for its connect link; held in memory only. */
export interface BrowserSignIn {
  secret: string;
  state: string;
}

export const sessionAccount = 'velmora.desktop-session';
export const pendingSignInAccount = 'velmora.desktop-pending-sign-in';

/** Refresh a session once at most this much of its life is left. */
export const refreshWithinMs = 604_800_000;

export const signInTexts = {
  unreachable: "Couldn't reach Velmora. Check your connection and try again.",
  checkEmail: 'Check the email address.',
  enterCode: 'Enter the 6-digit code from the email.',
  codeFailed: "That code didn't work. Check it, or ask for a new one.",
  linkFailed: "That sign-in link didn't work. Ask for a new one.",
  notFromThisApp: "That sign-in didn't come from this app. Start again from Sign in with your browser.",
  couldNotSignIn: "Couldn't sign in. Try again.",
  expired: 'That sign-in expired. Start again from Sign in with your browser.',
} as const;

/** Shown when the keychain did not forget the session at sign-out (the user is signed out all the same). */
export const keyringSignOutProblem =
  "Signed out, but Velmora couldn't reach the system keyring to forget the session, so it may sign you in again when it next starts. Unlock the keyring, then sign out once more.";

const tokenForm = /^[A-Za-z]{3}_[A-Za-z0-9_-]{43}$/;

export function isDesktopSession(value: unknown): value is DesktopSession {
  if (!isRecord(value)) return false;
  const { token, expiresAt, user } = value;
  return (
    typeof token === 'string' &&
    tokenForm.test(token) &&
    typeof expiresAt === 'string' &&
    !Number.isNaN(Date.parse(expiresAt)) &&
    isRecord(user) &&
    typeof user.id === 'string' &&
    typeof user.email === 'string'
  );
}

export function isPendingEmailSignIn(value: unknown): value is PendingEmailSignIn {
  return isRecord(value) && typeof value.email === 'string' && typeof value.verifier === 'string';
}

export type SessionListener = (session: DesktopSession | null) => void;

export interface DesktopSessionStore {
  current(): Promise<DesktopSession | null>;
  subscribe(listener: SessionListener): () => void;
  sendSignInEmail(email: string): Promise<string | null>;
  verifyCode(email: string, code: string): Promise<string | null>;
  finishLink(link: string): Promise<string | null>;
  finishBrowserSignIn(link: string, pending: BrowserSignIn | null): Promise<string | null>;
  refreshIfDue(): Promise<void>;
  refused(token: string): Promise<void>;
  /** Ends the session; answers a text for the user when the keychain could not forget it. */
  signOut(): Promise<string | null>;
}

export interface SessionStoreOptions {
  siteUrl: string;
  storage: SecretStorage;
  label?: string | null;
  fetcher?: Fetcher;
  now?: () => number;
  timeoutMs?: number;
}

function parseJson(text: string | null): unknown {
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// Only the members of a session, in their stored order.
function sessionRecord(token: unknown, expiresAt: unknown, user: unknown): unknown {
  const u = isRecord(user) ? user : {};
  return { token, expiresAt, user: { id: u.id, email: u.email } };
}

/**
 * Runs read-compare-write steps on the stored session one at a time, so a check and the write
 * that depends on it cannot be split by another write.
 */
function oneAtATime() {
  let queue: Promise<unknown> = Promise.resolve();
  return function exclusive<T>(step: () => Promise<T>): Promise<T> {
    const run = queue.then(step, step);
    queue = run.catch(() => {});
    return run;
  };
}

/** The listeners to every save and removal of the session. */
function sessionListeners() {
  const listeners: SessionListener[] = [];
  function announce(session: DesktopSession | null): void {
    for (const listener of [...listeners]) {
      try {
        listener(session);
      } catch {
        // One listener's failure does not keep the others from hearing the change.
      }
    }
  }
  function subscribe(listener: SessionListener): () => void {
    listeners.push(listener);
    return () => {
      const i = listeners.indexOf(listener);
      if (i >= 0) listeners.splice(i, 1);
    };
  }
  return { announce, subscribe };
}

/** The session record in the keychain: reading, saving and removing it, each told to the listeners. */
function keptSession(storage: SecretStorage) {
  const exclusive = oneAtATime();
  const { announce, subscribe } = sessionListeners();
  // The session last read or saved, so that signing out needs no keychain read; and the tokens
  // signed out in this run, which count as no session even while the keychain still holds one.
  let lastKnown: DesktopSession | null = null;
  const signedOut = new Set<string>();

  async function current(): Promise<DesktopSession | null> {
    const stored = parseJson(await storage.getItem(sessionAccount));
    const session =
      isDesktopSession(stored) && !signedOut.has(stored.token)
        ? (sessionRecord(stored.token, stored.expiresAt, stored.user) as DesktopSession)
        : null;
    lastKnown = session;
    return session;
  }

  async function save(session: DesktopSession): Promise<void> {
    await storage.setItem(sessionAccount, JSON.stringify(session));
    lastKnown = session;
    announce(session);
  }

  /** Removes the stored session only while it still holds this token. */
  function removeIfHeld(token: string): Promise<void> {
    return exclusive(async () => {
      if ((await current())?.token !== token) return;
      await storage.removeItem(sessionAccount);
      lastKnown = null;
      announce(null);
    });
  }

  /** The session last read or saved, if any. */
  const known = () => lastKnown;

  /** Ends the session in this run: its token counts as no session from now on. */
  function endHere(stored: DesktopSession | null): void {
    if (stored) signedOut.add(stored.token);
    lastKnown = null;
    announce(null);
  }

  return { current, known, save, removeIfHeld, endHere, exclusive, subscribe };
}

type KeptSession = ReturnType<typeof keptSession>;

type Post = (path: string, send: { token: string } | { body: Record<string, unknown> }) => Promise<HttpAnswer | null>;

/** Posts to the desktop API's session endpoints, with the session's token or a JSON body. */
function desktopPost(options: SessionStoreOptions): Post {
  return (path, send) => {
    const init: RequestInit =
      'token' in send
        ? { method: 'POST', headers: { authorization: `Bearer ${send.token}` } }
        : { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(send.body) };
    return sendRequest(`${options.siteUrl}/api/desktop/${path}`, init, {
      fetcher: options.fetcher,
      timeoutMs: options.timeoutMs,
    });
  };
}

function answerBody(answer: HttpAnswer): Record<string, unknown> {
  return isRecord(answer.body) ? answer.body : {};
}

function sessionFrom(answer: HttpAnswer): DesktopSession | null {
  const body = answerBody(answer);
  const record = sessionRecord(body.token, body.expires_at, body.user);
  return answer.status === 200 && isDesktopSession(record) ? record : null;
}

interface StoreParts {
  kept: KeptSession;
  post: Post;
  storage: SecretStorage;
}

/** Signing in by email (a code or a link) and by the browser; each answers a text for the user, or null. */
function signInSteps({ kept, post, storage }: StoreParts, label: string | null) {
  async function acceptSessionAnswer(answer: HttpAnswer | null, failure: string): Promise<string | null> {
    if (!answer) return signInTexts.unreachable;
    const session = sessionFrom(answer);
    if (!session) return answerBody(answer).error === 'expired' ? signInTexts.expired : failure;
    await kept.exclusive(() => kept.save(session));
    await storage.removeItem(pendingSignInAccount);
    return null;
  }

  async function pendingEmailSignIn(): Promise<PendingEmailSignIn | null> {
    const stored = parseJson(await storage.getItem(pendingSignInAccount));
    return isPendingEmailSignIn(stored) ? stored : null;
  }

  async function verifyCode(email: string, typed: string): Promise<string | null> {
    const code = typed.replace(/\s/g, '');
    if (!/^[0-9]{6}$/.test(code)) return signInTexts.enterCode;
    const pending = await pendingEmailSignIn();
    if (!pending) return signInTexts.codeFailed;
    const answer = await post('sign-in/code', { body: { email, code, verifier: pending.verifier, label } });
    return acceptSessionAnswer(answer, signInTexts.codeFailed);
  }

  async function finishLink(link: string): Promise<string | null> {
    const code = parseCallbackLink(link);
    if (!code) return signInTexts.linkFailed;
    const pending = await pendingEmailSignIn();
    if (!pending) return signInTexts.linkFailed;
    const answer = await post('sign-in/link', { body: { token: code, verifier: pending.verifier, label } });
    return acceptSessionAnswer(answer, signInTexts.linkFailed);
  }

  async function finishBrowserSignIn(link: string, pending: BrowserSignIn | null): Promise<string | null> {
    const parsed = parseConnectLink(link);
    if (!parsed || !pending || parsed.state !== pending.state) return signInTexts.notFromThisApp;
    const answer = await post('sign-in', { body: { code: parsed.code, verifier: pending.secret, label } });
    return acceptSessionAnswer(answer, signInTexts.couldNotSignIn);
  }

  return { verifyCode, finishLink, finishBrowserSignIn };
}

/** Asks for the sign-in email; the verifier it is sent with waits in the keychain for the code or link. */
async function sendSignInEmail({ post, storage }: StoreParts, email: string): Promise<string | null> {
  const verifier = randomSecret();
  const pending: PendingEmailSignIn = { email, verifier };
  await storage.setItem(pendingSignInAccount, JSON.stringify(pending));
  const answer = await post('sign-in/email', { body: { email, challenge: await challengeFor(verifier) } });
  if (!answer) return signInTexts.unreachable;
  if (answer.status !== 200) return signInTexts.checkEmail;
  const body = answerBody(answer);
  if (body.sent === true) return null;
  // An empty message would leave the user with no word at all.
  return typeof body.message === 'string' && body.message.trim() !== '' ? body.message : signInTexts.unreachable;
}

/** Refreshes the stored session once little of its life is left, and drops it once it has expired. */
async function refresh({ kept, post, storage }: StoreParts, now: () => number): Promise<void> {
  const stored = await kept.current();
  if (!stored) return;
  const remaining = Date.parse(stored.expiresAt) - now();
  if (remaining <= 0) return kept.removeIfHeld(stored.token);
  if (remaining > refreshWithinMs) return;
  const answer = await post('session/refresh', { token: stored.token });
  if (!answer) return;
  if (answer.status === 401) return kept.removeIfHeld(stored.token);
  const fresh = sessionFrom(answer);
  if (!fresh) return;
  // The answer replaces the session only if nobody signed out or in while it was on its way.
  const replaced = await kept.exclusive(async () => {
    if ((await kept.current())?.token !== stored.token) return false;
    await kept.save(fresh);
    return true;
  });
  if (replaced) await storage.removeItem(pendingSignInAccount);
}

// The session ends in this run at once and the website is told at once, whatever the keychain
// does: a keychain that does not answer holds up neither, and its failure is reported.
async function signOut({ kept, post, storage }: StoreParts): Promise<string | null> {
  const stored = kept.known() ?? (await kept.current().catch(() => null));
  kept.endHere(stored);
  const told = stored ? post('sign-out', { token: stored.token }) : Promise.resolve(null);
  let problem: string | null = null;
  try {
    await storage.removeItem(sessionAccount);
  } catch {
    problem = keyringSignOutProblem;
  }
  await told;
  return problem;
}

export function createDesktopSessionStore(options: SessionStoreOptions): DesktopSessionStore {
  const kept = keptSession(options.storage);
  const parts: StoreParts = { kept, post: desktopPost(options), storage: options.storage };
  const now = options.now ?? Date.now;
  const { verifyCode, finishLink, finishBrowserSignIn } = signInSteps(parts, options.label ?? null);
  let refreshing: Promise<void> | null = null;
  function refreshIfDue(): Promise<void> {
    refreshing ??= refresh(parts, now).finally(() => {
      refreshing = null;
    });
    return refreshing;
  }
  return {
    current: kept.current,
    subscribe: kept.subscribe,
    sendSignInEmail: (email) => sendSignInEmail(parts, email),
    verifyCode,
    finishLink,
    finishBrowserSignIn,
    refreshIfDue,
    refused: kept.removeIfHeld,
    signOut: () => signOut(parts),
  };
}

let store: DesktopSessionStore | null = null;

/** The one session store of the process, over the keychain. */
export function getSessionStore(): DesktopSessionStore {
  store ??= createDesktopSessionStore({ siteUrl: builtSiteUrl, storage: keychainStorage });
  return store;
}
