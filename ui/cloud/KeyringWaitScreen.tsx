// Shown while the keychain keeps the session unknown and no user has signed in on this computer
// before, so there are no saved hunts to count on: the window says what it waits for instead of
// staying blank. Once the keyring answers, the root shows the sign-in or the hunt screens.
import { dragRegion, TitleBar } from '../base/TitleBar';
import { labelClass } from '../base/styles';
import { keyringWaiting } from './authFacade';

export function KeyringWaitScreen() {
  return (
    <div className="screen">
      <TitleBar />
      <main className="sign-in">
        <p className={labelClass} {...dragRegion}>
          Velmora
        </p>
        <p className="sign-in-text" role="status">
          {keyringWaiting}
        </p>
      </main>
    </div>
  );
}
