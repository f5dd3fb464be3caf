// What the application state and the sign-in screen use of sign-in and the session.
import { sharedClock } from '../app/sharedClock';
import { challengeFor, randomSecret } from './signInSecrets';
import { connectPagePath } from './signInLinks';
import {
  getSessionStore,
  type BrowserSignIn,
  type DesktopSession,
  type DesktopSessionStore,
} from './sessionStore';

/** Not yet known (undefined), signed out (null), or the signed-in session. */
export type Session = DesktopSession | null | undefined;

export type { BrowserSignIn, DesktopSession };

/** How often a running app checks whether the session needs a refresh. */
export const refreshIntervalMs = 21_600_000;

export const keyringProblem =
  "Velmora couldn't open the system keyring. Unlock it or start a keyring service, then restart Velmora.";

export interface AuthFacade {
  /**
   * Reports the session now (after a refresh when one is due) and after every change; a refresh
   * runs every 6 hours. When the keychain cannot be read the session is reported as signed out and
   * `onProblem` gets the text to show. Answers a function that stops watching.
   */
  watch(listener: (session: DesktopSession | null) => void, onProblem?: (text: string) => void): () => void;
  sendSignInEmail(email: string): Promise<string | null>;
  verifyCode(email: string, code: string): Promise<string | null>;
  finishLink(link: string): Promise<string | null>;
  finishBrowserSignIn(link: string, pending: BrowserSignIn | null): Promise<string | null>;
  /** Ends the session at once; answers a text to show when the keychain could not forget it. */
  signOut(): Promise<string | null>;
}

export type Repeat = (ms: number, fn: () => void) => () => void;

const sharedRepeat: Repeat = (ms, fn) => sharedClock.every(ms, fn);

export function createAuthFacade(store: DesktopSessionStore, repeat: Repeat = sharedRepeat): AuthFacade {
  return {
    watch(listener, onProblem) {
      let watching = true;
      const unsubscribe = store.subscribe(listener);
      void (async () => {
        await store.refreshIfDue().catch(() => {});
        let session: DesktopSession | null;
        try {
          session = await store.current();
        } catch {
          session = null;
          if (watching) onProblem?.(keyringProblem);
        }
        if (watching) listener(session);
      })();
      const stopRefresh = repeat(refreshIntervalMs, () => {
        store.refreshIfDue().catch(() => {});
      });
      return () => {
        watching = false;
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
