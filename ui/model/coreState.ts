// The snapshot of the application state: what the screens show and every operation reads. It is
// immutable; each change replaces it (AppCore in appCore.ts).
import type { Session } from '../cloud/authFacade';
import type { Input } from './consoles';
import type { HuntTimer } from './counting';
import type { HotkeyProblems } from './hotkeys';
import type { Hunt, HuntTally } from './huntRecords';
import type { Settings } from './settingsRecord';

export interface ShinyAlert {
  inputId: string;
  huntId: string;
  formId: number | null;
  /** A picture of the encounter (an image data URL), or null while none is known. */
  picture: string | null;
}

export interface CoreState {
  booted: boolean;
  session: Session;
  hunts: Hunt[];
  ended: Hunt[];
  tallies: ReadonlyMap<string, HuntTally[]>;
  talliesLoaded: boolean;
  settings: Settings | null;
  timer: HuntTimer | null;
  notice: string | null;
  autoOn: boolean;
  hotkeyProblems: HotkeyProblems;
  hotkeysPaused: boolean;
  inputs: Input[];
  sessionCounts: Record<string, number>;
  waitingForBrowser: boolean;
  shinyAlerts: ShinyAlert[];
  totalsSeen: number;
  /** Where the hunt list shown came from: the site, this computer's copy, or nowhere yet. */
  huntsFrom: 'site' | 'computer' | null;
  /** The last read of the hunt list got no answer it could use. */
  listFailed: boolean;
  /** The keychain has not answered (a keyring waiting to be unlocked). */
  keyringWaiting: boolean;
  /**
   * While the keychain keeps the session unknown: the user last signed in on this computer,
   * whose saved hunts are shown and counted; null otherwise.
   */
  provisionalUser: string | null;
  /** Some change set to the settings file has not reached the disk. */
  diskBehind: boolean;
  /** Moves on every change event of the count queue and the auto counter. */
  revision: number;
}

/** The state of a core that has not started. */
export const initialState: CoreState = {
  booted: false,
  session: undefined,
  hunts: [],
  ended: [],
  tallies: new Map(),
  talliesLoaded: false,
  settings: null,
  timer: null,
  notice: null,
  autoOn: false,
  hotkeyProblems: {},
  hotkeysPaused: false,
  inputs: [],
  sessionCounts: {},
  waitingForBrowser: false,
  shinyAlerts: [],
  totalsSeen: 0,
  huntsFrom: null,
  listFailed: false,
  keyringWaiting: false,
  provisionalUser: null,
  diskBehind: false,
  revision: 0,
};
