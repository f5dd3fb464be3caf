// The wait for the keychain. A keychain that answers at once tells the session before boot has
// read the user last signed in here; one that waits on its unlock prompt does not, and after a
// grace period the app counts for that user from the hunts saved on this computer (a provisional
// user) until the keychain answers. The settings file names that user after every sign-in.
import type { Cancel } from '../base/sharedClock';
import type { Disk } from '../base/settingsFile';
import { keyringWaiting, type DesktopSession } from '../cloud/authFacade';
import type { Core } from './corePorts';
import { lastUserKey } from './huntCache';

/**
 * How long after boot an unknown session counts as a keychain that keeps it (an unlock prompt
 * nobody has answered yet): the hunts of the user last signed in here are shown and counted.
 */
export const keyringGraceMs = 2000;

/** What the keyring wait needs of the core beyond its ports. */
export interface WaitCore extends Pick<Core, 'deps' | 'state' | 'commit'> {
  isRunning(): boolean;
  /** Saves a value in the settings file, after the saves before it. */
  store(disk: Disk, key: string, value: unknown): void;
}

export class KeyringWait {
  /** The user last signed in here, as the settings file names it (undefined: not read yet). */
  private lastUser: string | null | undefined = undefined;
  private grace: Cancel | null = null;

  constructor(private readonly core: WaitCore) {}

  // The session as the keychain answered it. A provisional user gives way to it in the same
  // change, so the same user signing in goes on without a break in what is shown and counted.
  sessionKnown(session: DesktopSession | null): void {
    const s = this.core.state();
    const notice = s.keyringWaiting && s.notice === keyringWaiting ? null : s.notice;
    this.core.commit({ session, provisionalUser: null, keyringWaiting: false, notice });
  }

  shut(): void {
    this.core.commit({ keyringWaiting: true, notice: keyringWaiting });
    this.goProvisional();
  }

  opened(): void {
    if (this.core.state().notice === keyringWaiting) this.core.commit({ keyringWaiting: false, notice: null });
    else this.core.commit({ keyringWaiting: false });
  }

  lastUserRead(user: string | null): void {
    if (!this.core.isRunning()) return;
    this.lastUser = user;
    if (this.core.state().keyringWaiting) {
      this.goProvisional();
      return;
    }
    if (this.core.state().session !== undefined) return;
    // A keychain that answers at once reports before this wait ends; one that waits on its
    // unlock prompt does not, and the app goes on without it.
    this.grace = this.core.deps.clock.after(keyringGraceMs, () => {
      this.grace = null;
      if (this.core.state().session !== undefined) return;
      this.core.commit({ keyringWaiting: true, notice: keyringWaiting });
      this.goProvisional();
    });
  }

  // The settings file names the user last signed in here, for a start whose keychain is locked.
  keepLastUser(disk: Disk | null): void {
    const session = this.core.state().session;
    if (!disk || session === undefined || this.lastUser === undefined) return;
    const user = session ? session.user.id : null;
    if (user === this.lastUser) return;
    this.lastUser = user;
    this.core.store(disk, lastUserKey, user);
  }

  stop(): void {
    this.grace?.();
    this.grace = null;
  }

  // While the session is unknown and the keychain keeps it so, the user last signed in here is
  // counted for, from the hunts saved on this computer.
  private goProvisional(): void {
    const s = this.core.state();
    if (s.session !== undefined || !this.lastUser || s.provisionalUser !== null) return;
    this.core.commit({ provisionalUser: this.lastUser });
  }
}
