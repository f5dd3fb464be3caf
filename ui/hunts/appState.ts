// The application state every screen reads through useAppState: one value per moment of the core,
// whose operations are the only way screens change hunts, counts and settings. The root provides it.
import { createContext, useContext } from 'react';
import type { SharedClock } from '../base/sharedClock';
import type { Session } from '../cloud/authFacade';
import type { Reachability } from '../cloud/reachability';
import type { AppCore, CoreState, ShinyAlert } from './appCore';
import type { AutoStatus } from '../model/autoEngine';
import type { Input } from '../model/consoles';
import { shownSeconds, type CountSource, type Direction, type HuntTimer, type PressResult } from '../model/counting';
import type { HotkeyProblems } from '../model/hotkeys';
import type { HuntOperations, NewHunt } from './huntOperations';
import { shownCount, shownTally, type CatchDetails, type Hunt, type HuntTally } from '../model/huntRecords';
import type { Settings } from '../model/settingsRecord';

export interface AppState {
  session: Session;
  signInWithBrowser: () => void;
  waitingForBrowser: boolean;
  cancelBrowserSignIn: () => void;
  signOut: () => Promise<void>;
  hunts: Hunt[];
  ended: Hunt[];
  current: Hunt | null;
  shown: (hunt: Hunt) => { count: number; seconds: number };
  shownTallies: (huntId: string) => HuntTally[];
  reload: () => Promise<void>;
  loadPhases: (huntId: string) => Promise<Hunt[]>;
  startHunt: (details: NewHunt) => Promise<string | null>;
  select: (huntId: string) => void;
  next: () => void;
  setCount: (count: number) => Promise<string | null>;
  found: () => Promise<string | null>;
  editHunt: (huntId: string, methodName: string, odds: number, note: string | null) => Promise<string | null>;
  endHunt: () => Promise<string | null>;
  resumeHunt: (huntId: string) => Promise<string | null>;
  deleteHunt: () => Promise<string | null>;
  saveDetails: (huntId: string, details: CatchDetails) => Promise<string | null>;
  logPhase: (formId: number, details: CatchDetails) => Promise<string | null>;
  count: (direction: Direction) => void;
  countTally: (huntId: string, formId: number, direction: Direction, source?: CountSource) => boolean;
  pressInput: (inputId: string, source?: CountSource) => PressResult | null;
  onCountUp: (listener: (huntId: string) => void) => () => void;
  sessionCounts: Record<string, number>;
  offline: boolean;
  /** The site is there but slow to answer (a request waiting for seconds, or one that ran out of time). */
  slow: boolean;
  /** The hunts shown are this computer's copy: the site has not answered since the app started. */
  huntsFromComputer: boolean;
  /** The user whose hunts are shown: the session's, or while the keyring keeps it, the one last signed in here. */
  userId: string | null;
  /** The keychain has not answered yet (a keyring waiting to be unlocked). */
  keyringWaiting: boolean;
  timer: HuntTimer | null;
  toggleTimer: () => void;
  pauseTimer: () => void;
  prepareToRestart: () => Promise<void>;
  settings: Settings;
  updateSettings: (patch: Partial<Settings>) => void;
  inputs: Input[];
  /** Replaces the consoles; given a function, it is handed the consoles as they are now. */
  updateInputs: (next: Input[] | ((now: readonly Input[]) => Input[])) => void;
  hotkeyProblems: HotkeyProblems;
  pauseHotkeys: (on: boolean) => void;
  notice: string | null;
  dismissNotice: () => void;
  autoOn: boolean;
  toggleAuto: () => void;
  holdAuto: (inputId: string, on: boolean) => void;
  readAutoStatus: () => Record<string, AutoStatus>;
  autoStatus: Record<string, AutoStatus>;
  /** Whether the auto counter's last count of that hunt can still be taken back. */
  canUndoAuto: (huntId: string) => boolean;
  undoAuto: (huntId: string) => void;
  shinyAlert: ShinyAlert | null;
  answerShinyAlert: (isShiny: boolean) => void;
  /** The clock the application state waits on: the screens' own repeats wait on it too. */
  clock: SharedClock;
}

/**
 * The connection line: offline while deliveries back off or the hunt list could not be read;
 * slow instead while a request has waited for seconds or the failures ran out of time.
 */
function connection(failing: boolean, reach: Reachability): { offline: boolean; slow: boolean } {
  const slow = reach.waiting || (failing && reach.timedOut);
  return { offline: failing && !slow, slow };
}

/** The counting and the timer: the core's counting paths, handed on. */
function countingOf(
  counting: AppCore['counting'],
): Pick<
  AppState,
  'count' | 'countTally' | 'pressInput' | 'onCountUp' | 'toggleTimer' | 'pauseTimer' | 'prepareToRestart' | 'undoAuto'
> {
  return {
    count: (direction) => void counting.count(direction),
    countTally: (huntId, formId, direction, source) => counting.countTally(huntId, formId, direction, source),
    pressInput: (inputId, source) => counting.pressInput(inputId, source),
    onCountUp: (listener) => counting.onCountUp(listener),
    toggleTimer: () => counting.toggleTimer(),
    pauseTimer: () => counting.pauseTimer(),
    prepareToRestart: () => counting.prepareToRestart().then(() => {}),
    undoAuto: (huntId) => counting.undoAuto(huntId),
  };
}

/** Automatic counting and the shiny question it asks. */
function autoOf(
  core: AppCore,
  s: CoreState,
  autoStatus: Record<string, AutoStatus>,
): Pick<
  AppState,
  | 'autoOn'
  | 'toggleAuto'
  | 'holdAuto'
  | 'readAutoStatus'
  | 'autoStatus'
  | 'canUndoAuto'
  | 'shinyAlert'
  | 'answerShinyAlert'
> {
  return {
    autoOn: s.autoOn,
    toggleAuto: () => core.toggleAuto(),
    holdAuto: (inputId, on) => core.auto.hold(inputId, on),
    readAutoStatus: () => core.auto.status(),
    autoStatus,
    canUndoAuto: (huntId) => core.auto.canUndo(huntId),
    shinyAlert: s.shinyAlerts[0] ?? null,
    answerShinyAlert: (isShiny) => core.answerShinyAlert(isShiny),
  };
}

/** The AppState value of one moment of the core. */
export function appStateOf(core: AppCore, ops: HuntOperations, s: CoreState): AppState | null {
  const queue = core.queue();
  if (!s.booted || !s.settings || !queue) return null;
  // What is shown is on disk: a change whose write has not ended is not (see CountQueue.shown).
  const pending = queue.shown;
  const autoStatus = core.auto.status();
  return {
    session: s.session,
    signInWithBrowser: () => void core.links.signInWithBrowser(),
    waitingForBrowser: s.waitingForBrowser,
    cancelBrowserSignIn: () => core.links.cancelBrowserSignIn(),
    signOut: ops.signOut,
    hunts: s.hunts,
    ended: s.ended,
    current: core.current(),
    shown: (hunt) => ({
      count: shownCount(hunt.count, queue.shown, hunt.id),
      seconds: shownSeconds(hunt.timeSpent, core.state().timer, hunt.id, queue.shown.get(hunt.id)?.seconds ?? 0),
    }),
    shownTallies: (huntId) =>
      (s.tallies.get(huntId) ?? []).map((t) => ({ ...t, count: shownTally(t.count, pending, huntId, t.formId) })),
    reload: () => core.reload(),
    loadPhases: ops.loadPhases,
    startHunt: ops.startHunt,
    select: (huntId) => core.select(huntId),
    next: () => core.next(),
    setCount: ops.setCount,
    found: ops.found,
    editHunt: ops.editHunt,
    endHunt: ops.endHunt,
    resumeHunt: ops.resumeHunt,
    deleteHunt: ops.deleteHunt,
    saveDetails: ops.saveDetails,
    logPhase: ops.logPhase,
    ...countingOf(core.counting),
    sessionCounts: s.sessionCounts,
    ...connection(queue.retryDelay > 0 || s.listFailed, core.deps.reach),
    huntsFromComputer: s.huntsFrom === 'computer',
    userId: core.userId(),
    keyringWaiting: s.keyringWaiting,
    timer: s.timer,
    settings: s.settings,
    updateSettings: (patch) => core.updateSettings(patch),
    inputs: s.inputs,
    updateInputs: (next) => core.updateInputs(next),
    hotkeyProblems: s.hotkeyProblems,
    pauseHotkeys: (on) => core.pauseHotkeys(on),
    notice: s.notice,
    dismissNotice: () => core.dismissNotice(),
    ...autoOf(core, s, autoStatus),
    clock: core.deps.clock,
  };
}

export const AppStateContext = createContext<AppState | null>(null);

export function useAppState(): AppState {
  const value = useContext(AppStateContext);
  if (!value) throw new Error('useAppState outside AppStateProvider');
  return value;
}
