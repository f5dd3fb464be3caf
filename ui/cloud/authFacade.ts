// What the application state and the sign-in screen use of sign-in and the session.
import { sharedClock } from '../base/sharedClock';
import { challengeFor, randomSecret } from './signInSecrets';
import { connectPagePath } from './signInLinks';
import { getSessionStore, type BrowserSignIn, type DesktopSession, type DesktopSessionStore } from './sessionStore';

/** Not yet known (undefined), signed out (null), or the signed-in session. */
export type Session = DesktopSession | null | undefined;

export type { BrowserSignIn, DesktopSession };

/** How often a running app checks whether the session needs a refresh. */
export const refreshIntervalMs = 21_600_000;

/** Shown while the keychain does not answer (a locked keyring waiting for its password, say). */
export const keyringWaiting =
  'Velmora is waiting for the system keyring, which holds your sign-in. Unlock it to go on; counts are kept on this computer meanwhile.';

/** The pauses between tries of a keychain that does not answer; the last one repeats. */
export const keyringRetryMs = [5_000, 10_000, 20_000, 40_000, 60_000];

export interface AuthFacade {
  /**
   * Reports the stored session at once and after every change, and refreshes it when one is due
   * (every 6 hours too). While the keychain cannot be read the session stays not yet known:
   * `onKeyring` hears the text to show, the read is tried again, and once it answers `onKeyring`
   * hears null. Answers a function that stops watching.
   */
  watch(listener: (session: DesktopSession | null) => void, onKeyring?: (text: string | null) => void): () => void;
  sendSignInEmail(email: string): Promise<string | null>;
  verifyCode(email: string, code: string): Promise<string | null>;
  finishLink(link: string): Promise<string | null>;
  finishBrowserSignIn(link: string, pending: BrowserSignIn | null): Promise<string | null>;
  /** Ends the session at once; answers a text to show when the keychain could not forget it. */
  signOut(): Promise<string | null>;
}

export type Repeat = (ms: number, fn: () => void) => () => void;
export type After = (ms: number, fn: () => void) => () => void;

const sharedRepeat: Repeat = (ms, fn) => sharedClock.every(ms, fn);
const sharedAfter: After = (ms, fn) => sharedClock.after(ms, fn);

export function createAuthFacade(
  store: DesktopSessionStore,
  repeat: Repeat = sharedRepeat,
  after: After = sharedAfter,
  now: () => number = Date.now,
): AuthFacade {
  return {
    watch(listener, onKeyring) {
      let watching = true;
      let cancelRetry = () => {};
      const unsubscribe = store.subscribe(listener);
      // The first report does not wait for the site: a due refresh follows it, and its save or
      // removal is heard through the subscription. Only an expired session is removed first,
      // which needs no request.
      const firstReport = async (tries: number) => {
        let session: DesktopSession | null;
        try {
          session = await store.current();
          if (session && Date.parse(session.expiresAt) <= now()) {
            await store.refreshIfDue();
            session = await store.current();
          }
        } catch {
          if (!watching) return;
          if (tries === 0) onKeyring?.(keyringWaiting);
          const pause = keyringRetryMs[Math.min(tries, keyringRetryMs.length - 1)];
          cancelRetry = after(pause, () => void firstReport(tries + 1));
          return;
        }
        if (!watching) return;
        if (tries > 0) onKeyring?.(null);
        listener(session);
        store.refreshIfDue().catch(() => {});
      };
      void firstReport(0);
      const stopRefresh = repeat(refreshIntervalMs, () => {
        store.refreshIfDue().catch(() => {});
      });
      return () => {
        watching = false;
        cancelRetry();
        unsubscribe();
        stopRefresh();
      };
    },
    sendSignInEmail: (email) => store.sendSignInEmail(email),
    verifyCode: (email, code) => store.verifyCode(email, code),
    finishLink: (link) => store.finishLink(link),
    finishBrowserSignIn: (link, pending) => store.finishBrowserSignIn(link, pending),
    signOut: () => store.signOut(),
  };
}

let facade: AuthFacade | null = null;

export function getAuthFacade(): AuthFacade {
  facade ??= createAuthFacade(getSessionStore());
  return facade;
}

/** Opens the website's connect page in the browser and answers the sign-in that now waits for it. */
export async function startBrowserSignIn(
  siteUrl: string,
  open: (url: string) => Promise<unknown>,
): Promise<BrowserSignIn> {
  const secret = randomSecret();
  const state = randomSecret().slice(0, 24);
  await open(siteUrl + connectPagePath(await challengeFor(secret), state));
  return { secret, state };
}

const addressForm = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

/** The typed address trimmed and in lower case when it has the form of an address, else null. */
export function normaliseEmail(typed: string): string | null {
  const email = typed.trim().toLowerCase();
  return email.length <= 254 && addressForm.test(email) ? email : null;
}
