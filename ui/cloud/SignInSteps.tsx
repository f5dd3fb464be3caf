// The steps of the sign-in screen: the browser's (before and while it waits for the page), the
// address to send a code to, and the code sent.
import { inputClass, linkButtonClass, primaryButtonClass } from '../base/styles';
import { siteUrl } from './buildSettings';
import type { EmailSignIn } from './useEmailSignIn';

/** The website's host name, as the browser-mode text names it. */
function siteHost(): string {
  try {
    return new URL(siteUrl).hostname;
  } catch {
    return siteUrl;
  }
}

/** The code field takes one character more than a code, so a slip can be seen and refused. */
const codeFieldLength = 7;

interface BrowserStepProps {
  waiting: boolean;
  onSignIn: () => void;
  onCancel: () => void;
  onUseEmail: () => void;
}

export function BrowserStep({ waiting, onSignIn, onCancel, onUseEmail }: BrowserStepProps) {
  return (
    <>
      {waiting ? (
        <>
          <p className="sign-in-text">
            Finish in your browser: click <span className="sign-in-strong">Connect</span> on the page that opened. It
            comes back here by itself.
          </p>
          <button type="button" className={primaryButtonClass} onClick={onSignIn}>
            Open the page again
          </button>
          <button type="button" className={linkButtonClass} onClick={onCancel}>
            Cancel
          </button>
        </>
      ) : (
        <>
          <p className="sign-in-text">
            Signed in on {siteHost()} already? It takes one click. New here? You can make an account there.
          </p>
          <button type="button" className={primaryButtonClass} onClick={onSignIn}>
            Sign in with your browser
          </button>
        </>
      )}
      <button type="button" className={`${linkButtonClass} sign-in-switch`} onClick={onUseEmail}>
        Use an email code instead
      </button>
    </>
  );
}

export function AddressForm({ email }: { email: EmailSignIn }) {
  // The screen's own rules decide what an address is (they take a non-ASCII local part,
  // which the web view's check for an e-mail field refuses), so the view does not check.
  return (
    <form className="sign-in-form" onSubmit={(e) => void email.sendCode(e).catch(email.failed)} noValidate>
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
        value={email.address}
        onChange={(e) => email.setAddress(e.target.value)}
      />
      <button type="submit" className={primaryButtonClass} disabled={email.busy}>
        {email.busy ? 'Sending…' : 'Email me a code'}
      </button>
      <button type="button" className={linkButtonClass} onClick={email.switchToBrowser}>
        Sign in with your browser instead
      </button>
    </form>
  );
}

export function CodeForm({ email, sentTo }: { email: EmailSignIn; sentTo: string }) {
  return (
    <form className="sign-in-form" onSubmit={(e) => void email.checkCode(e).catch(email.failed)}>
      <p className="sign-in-text">
        Enter the code we sent to <span className="sign-in-strong">{sentTo}</span>, or click the link in the email.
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
        value={email.code}
        onChange={(e) => email.setCode(e.target.value)}
      />
      <button type="submit" className={primaryButtonClass} disabled={email.busy}>
        {email.busy ? 'Signing in…' : 'Sign in'}
      </button>
      <button type="button" className={linkButtonClass} onClick={email.differentEmail}>
        Use a different email
      </button>
    </form>
  );
}
