// The only screen while signed out. It offers the browser sign-in (the default) and the six-digit
// code sent by e-mail; it never signs in by itself: when a sign-in succeeds the session watch
// reports the new session and the root puts the hunt screens in its place.
import { useRef, useState, type FormEvent } from 'react';
import { dragRegion, TitleBar } from '../base/TitleBar';
import { inputClass, labelClass, linkButtonClass, primaryButtonClass } from '../base/styles';
import { getAuthFacade, normaliseEmail, type AuthFacade } from './authFacade';
import { useBrowserSignIn } from './browserSignIn';
import { siteUrl } from './buildSettings';
import { signInTexts } from './sessionStore';

export interface SignInScreenProps {
  /** The application's notice, shown when the screen has no problem of its own. */
  notice: string | null;
  /** The sign-in calls; the app's own when left out. */
  auth?: Pick<AuthFacade, 'sendSignInEmail' | 'verifyCode'>;
}

/** The website's host name, as the browser-mode text names it. */
function siteHost(): string {
  try {
    return new URL(siteUrl).hostname;
  } catch {
    return siteUrl;
  }
}

/** Shown when a request fails without a text of its own. */
export const requestFailedText = "Velmora couldn't use the system keyring. Unlock it, then try again.";

/** The problem to show for a request that failed outright: its own text when it has one. */
function failureText(e: unknown): string {
  if (typeof e === 'string' && e.trim() !== '') return e;
  if (e instanceof Error && e.message.trim() !== '') return e.message;
  return requestFailedText;
}

/**
 * The answer of a sign-in request, or the problem to show when it failed outright (the keyring
 * refused, or did not answer in time).
 */
async function settled(request: Promise<string | null>): Promise<string | null> {
  try {
    return await request;
  } catch (e) {
    return failureText(e);
  }
}

/** The code field takes one character more than a code, so a slip can be seen and refused. */
const codeFieldLength = 7;

export function SignInScreen({ notice, auth }: SignInScreenProps) {
  const { signInWithBrowser, waitingForBrowser, cancelBrowserSignIn } = useBrowserSignIn();
  const [emailMode, setEmailMode] = useState(false);
  const [sentTo, setSentTo] = useState<string | null>(null);
  const [address, setAddress] = useState('');
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  // Each request and each change of step moves this on; an answer counts only while it is the
  // latest, so an answer that arrives after the user left its step changes nothing.
  const attempt = useRef(0);

  const facade = () => auth ?? getAuthFacade();
  const leaveStep = () => {
    attempt.current += 1;
    setBusy(false);
  };

  async function sendCode(e: FormEvent) {
    e.preventDefault();
    if (busy) return;
    const email = normaliseEmail(address);
    if (email === null) {
      setProblem(signInTexts.checkEmail);
      return;
    }
    const mine = ++attempt.current;
    setBusy(true);
    setProblem(null);
    const answer = await settled(facade().sendSignInEmail(email));
    if (mine !== attempt.current) return;
    setBusy(false);
    if (answer !== null) setProblem(answer);
    else setSentTo(email);
  }

  async function checkCode(e: FormEvent) {
    e.preventDefault();
    if (busy || sentTo === null) return;
    const mine = ++attempt.current;
    setBusy(true);
    setProblem(null);
    const answer = await settled(facade().verifyCode(sentTo, code));
    if (mine !== attempt.current) return;
    setBusy(false);
    setProblem(answer);
  }

  // A step's failure the request did not answer still ends the wait and shows.
  const failed = (e: unknown) => {
    setBusy(false);
    setProblem(failureText(e));
  };

  function useEmail() {
    cancelBrowserSignIn();
    leaveStep();
    setEmailMode(true);
  }

  function useBrowser() {
    leaveStep();
    setEmailMode(false);
  }

  function differentEmail() {
    leaveStep();
    setSentTo(null);
    setCode('');
    setProblem(null);
  }

  const message = problem ?? notice;

  return (
    <div className="screen">
      <TitleBar />
      <main className="sign-in">
        <p className={labelClass} {...dragRegion}>
          Velmora
        </p>
        <h1 className="sign-in-heading" {...dragRegion}>
          Sign in
        </h1>
        <div className="sign-in-mode">
          {!emailMode ? (
            <>
              {waitingForBrowser ? (
                <>
                  <p className="sign-in-text">
                    Finish in your browser: click <span className="sign-in-strong">Connect</span> on the page that
                    opened. It comes back here by itself.
                  </p>
                  <button type="button" className={primaryButtonClass} onClick={signInWithBrowser}>
                    Open the page again
                  </button>
                  <button type="button" className={linkButtonClass} onClick={cancelBrowserSignIn}>
                    Cancel
                  </button>
                </>
              ) : (
                <>
                  <p className="sign-in-text">
                    Signed in on {siteHost()} already? It takes one click. New here? You can make an account there.
                  </p>
                  <button type="button" className={primaryButtonClass} onClick={signInWithBrowser}>
                    Sign in with your browser
                  </button>
                </>
              )}
              <button type="button" className={`${linkButtonClass} sign-in-switch`} onClick={useEmail}>
                Use an email code instead
              </button>
            </>
          ) : sentTo === null ? (
            // The screen's own rules decide what an address is (they take a non-ASCII local part,
            // which the web view's check for an e-mail field refuses), so the view does not check.
            <form className="sign-in-form" onSubmit={(e) => void sendCode(e).catch(failed)} noValidate>
              <p className="sign-in-text">We'll email you a code. New here? The same email makes your account.</p>
              <input
                key="email"
                className={inputClass}
                type="email"
                name="email"
                aria-label="Email address"
                autoComplete="email"
                placeholder="ash@example.com"
                autoFocus
                value={address}
                onChange={(e) => setAddress(e.target.value)}
              />
              <button type="submit" className={primaryButtonClass} disabled={busy}>
                {busy ? 'Sending…' : 'Email me a code'}
              </button>
              <button type="button" className={linkButtonClass} onClick={useBrowser}>
                Sign in with your browser instead
              </button>
            </form>
          ) : (
            <form className="sign-in-form" onSubmit={(e) => void checkCode(e).catch(failed)}>
              <p className="sign-in-text">
                Enter the code we sent to <span className="sign-in-strong">{sentTo}</span>, or click the link in the
                email.
              </p>
              <input
                key="code"
                className={`${inputClass} sign-in-code`}
                type="text"
                name="code"
                aria-label="Code from the email"
                inputMode="numeric"
                autoComplete="one-time-code"
                maxLength={codeFieldLength}
                placeholder="123456"
                autoFocus
                value={code}
                onChange={(e) => setCode(e.target.value)}
              />
              <button type="submit" className={primaryButtonClass} disabled={busy}>
                {busy ? 'Signing in…' : 'Sign in'}
              </button>
              <button type="button" className={linkButtonClass} onClick={differentEmail}>
                Use a different email
              </button>
            </form>
          )}
        </div>
        {message !== null && message !== '' && (
          <p className="sign-in-message" role="alert">
            {message}
          </p>
        )}
      </main>
    </div>
  );
}
