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
  /** Moves on every change event of the count queue and the auto counter. */
  revision: number;
}
