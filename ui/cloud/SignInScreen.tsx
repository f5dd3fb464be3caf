// The only screen while signed out. It offers the browser sign-in (the default) and the six-digit
// code sent by e-mail; it never signs in by itself: when a sign-in succeeds the session watch
// reports the new session and the root puts the hunt screens in its place.
import { dragRegion, TitleBar } from '../base/TitleBar';
import { labelClass } from '../base/styles';
import { useBrowserSignIn } from './browserSignIn';
import { AddressForm, BrowserStep, CodeForm } from './SignInSteps';
import { useEmailSignIn, type SignInCalls } from './useEmailSignIn';

export { requestFailedText } from './useEmailSignIn';

export interface SignInScreenProps {
  /** The application's notice, shown when the screen has no problem of its own. */
  notice: string | null;
  /** The sign-in calls; the app's own when left out. */
  auth?: SignInCalls;
}

export function SignInScreen({ notice, auth }: SignInScreenProps) {
  const { signInWithBrowser, waitingForBrowser, cancelBrowserSignIn } = useBrowserSignIn();
  const email = useEmailSignIn(auth, cancelBrowserSignIn);
  const { sentTo } = email;
  const message = email.problem ?? notice;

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
          {!email.emailMode ? (
            <BrowserStep
              waiting={waitingForBrowser}
              onSignIn={signInWithBrowser}
              onCancel={cancelBrowserSignIn}
              onUseEmail={email.switchToEmail}
            />
          ) : sentTo === null ? (
            <AddressForm email={email} />
          ) : (
            <CodeForm email={email} sentTo={sentTo} />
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
