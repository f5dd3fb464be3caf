// AppStateProvider holds the application state for the page's whole life; every screen reads it
// through useAppState and changes hunts, counts and settings only through its operations.
import { createContext, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { NoticeContext } from '../base/NoticeBanner';
import { DiskWriter } from '../base/diskWriter';
import { whileShown } from '../base/pageShown';
import { sharedClock } from '../base/sharedClock';
import { openSettingsFile } from '../base/settingsFile';
import { getAuthFacade, startBrowserSignIn, type Session } from '../cloud/authFacade';
import { siteUrl } from '../cloud/buildSettings';
import { CountQueue, countQueueApi } from '../cloud/countQueue';
import { getDataClient } from '../cloud/dataClient';
import { startFocusPoll, type FocusSource } from '../cloud/focusPoll';
import { reachability, type Reachability } from '../cloud/reachability';
import { getCurrent, onOpenUrl } from '../shell/deepLink';
import { listen } from '../shell/event';
import { isPermissionGranted, requestPermission, sendNotification } from '../shell/notification';
import { openUrl } from '../shell/opener';
import { exit } from '../shell/process';
import { isFocused, onFocusChanged, setAlwaysOnTop, setFocus, showWindow } from '../shell/window';
import { makeAutoCounter } from '../watch/autoCountWiring';
import { AppCore, type AppCoreDeps, type BootResult, type CoreState, type ShellPort, type ShinyAlert } from './appCore';
import type { AutoStatus, MakeAutoEngine } from './autoEngine';
import type { Input } from './consoles';
import { shownSeconds, type CountSource, type Direction, type HuntTimer, type PressResult } from './counting';
import { registerHotkeys, unregisterHotkeys, type HotkeyProblems } from './hotkeys';
import { HuntOperations, type NewHunt } from './huntOperations';
import { shownCount, shownTally, type CatchDetails, type Hunt, type HuntTally } from './huntRecords';
import { readSettings, settingsKey, type Settings } from './settingsRecord';
import { audioContext, makeAudioContext, playChime, playClick } from './sounds';
import { setTray } from './trayState';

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
  updateInputs: (inputs: Input[]) => void;
  hotkeyProblems: HotkeyProblems;
  pauseHotkeys: (on: boolean) => void;
  notice: string | null;
  dismissNotice: () => void;
  autoOn: boolean;
  toggleAuto: () => void;
  holdAuto: (inputId: string, on: boolean) => void;
  readAutoStatus: () => Record<string, AutoStatus>;
  autoStatus: Record<string, AutoStatus>;
  canUndoAuto: boolean;
  undoAuto: () => void;
  shinyAlert: ShinyAlert | null;
  answerShinyAlert: (isShiny: boolean) => void;
}

let booting: Promise<BootResult> | null = null;

/** Opens the settings file, reads the settings and makes the count queue; once per page. */
export function bootApp(): Promise<BootResult> {
  booting ??= (async () => {
    const opened = await openSettingsFile();
    const disk = new DiskWriter(opened.disk, sharedClock);
    let stored: unknown;
    try {
      stored = await disk.get(settingsKey);
    } catch {
      stored = undefined;
    }
    const engine = new CountQueue(countQueueApi(getDataClient()), disk);
    return { disk, engine, settings: readSettings(stored), problem: opened.problem, saving: disk };
  })();
  return booting;
}

/** The main window's focus: whether it has it now, and each change. */
export const windowFocusSource: FocusSource = {
  initial: () => isFocused(),
  watch(listener) {
    let stop: (() => void) | null = null;
    let done = false;
    onFocusChanged(listener).then(
      (unlisten) => {
        if (done) unlisten();
        else stop = unlisten;
      },
      () => {},
    );
    return () => {
      done = true;
      stop?.();
    };
  },
};

const shellPort: ShellPort = {
  setTray,
  setAlwaysOnTop,
  setFocus,
  showWindow,
  exit,
  listen: (event, handler) => listen(event, (e) => handler(e.payload)),
  currentLinks: getCurrent,
  onLinks: onOpenUrl,
  openUrl,
  async notify(title, body) {
    if ((await isPermissionGranted()) || (await requestPermission()) === 'granted') await sendNotification({ title, body });
  },
  focus: windowFocusSource,
};

/** The one auto-count engine of the page: the real engine unless another is plugged in. */
let makeAutoEngine: MakeAutoEngine = makeAutoCounter;
export function plugAutoEngine(make: MakeAutoEngine): void {
  makeAutoEngine = make;
}

export function appCoreDeps(): AppCoreDeps {
  return {
    boot: bootApp,
    auth: getAuthFacade(),
    data: getDataClient(),
    shell: shellPort,
    hotkeys: { registerHotkeys, unregisterHotkeys },
    clock: sharedClock,
    now: Date.now,
    sounds: { click: playClick, chime: playChime, prepare: () => void audioContext(), ready: makeAudioContext },
    makeAutoEngine,
    startBrowserSignIn,
    startFocusPoll,
    siteUrl,
    newHuntId: () => crypto.randomUUID(),
    reach: reachability,
  };
}

/**
 * The connection line: offline while deliveries back off or the hunt list could not be read;
 * slow instead while a request has waited for seconds or the failures ran out of time.
 */
function connection(failing: boolean, reach: Reachability): { offline: boolean; slow: boolean } {
  const slow = reach.waiting || (failing && reach.timedOut);
  return { offline: failing && !slow, slow };
}

/** The AppState value of one moment of the core. */
export function appStateOf(core: AppCore, ops: HuntOperations, s: CoreState): AppState | null {
  const queue = core.queue();
  if (!s.booted || !s.settings || !queue) return null;
  const pending = queue.queue;
  const counting = core.counting;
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
      count: shownCount(hunt.count, queue.queue, hunt.id),
      seconds: shownSeconds(hunt.timeSpent, core.state().timer, hunt.id, queue.queue.get(hunt.id)?.seconds ?? 0),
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
    count: (direction) => counting.count(direction),
    countTally: (huntId, formId, direction, source) => counting.countTally(huntId, formId, direction, source),
    pressInput: (inputId, source) => counting.pressInput(inputId, source),
    onCountUp: (listener) => counting.onCountUp(listener),
    sessionCounts: s.sessionCounts,
    ...connection(queue.retryDelay > 0 || s.listFailed, core.deps.reach),
    huntsFromComputer: s.huntsFrom === 'computer',
    userId: core.userId(),
    keyringWaiting: s.keyringWaiting,
    timer: s.timer,
    toggleTimer: () => counting.toggleTimer(),
    pauseTimer: () => counting.pauseTimer(),
    prepareToRestart: () => counting.prepareToRestart(),
    settings: s.settings,
    updateSettings: (patch) => core.updateSettings(patch),
    inputs: s.inputs,
    updateInputs: (inputs) => core.updateInputs(inputs),
    hotkeyProblems: s.hotkeyProblems,
    pauseHotkeys: (on) => core.pauseHotkeys(on),
    notice: s.notice,
    dismissNotice: () => core.dismissNotice(),
    autoOn: s.autoOn,
    toggleAuto: () => core.toggleAuto(),
    holdAuto: (inputId, on) => core.auto.hold(inputId, on),
    readAutoStatus: () => core.auto.status(),
    autoStatus,
    canUndoAuto: core.auto.canUndo,
    undoAuto: () => counting.undoAuto(),
    shinyAlert: s.shinyAlerts[0] ?? null,
    answerShinyAlert: (isShiny) => core.answerShinyAlert(isShiny),
  };
}

const AppStateContext = createContext<AppState | null>(null);

export function AppStateProvider({ children, deps }: { children?: ReactNode; deps?: () => AppCoreDeps }) {
  const [{ core, ops, subscribe }] = useState(() => {
    const made = new AppCore((deps ?? appCoreDeps)());
    // A hidden window's screens are not rendered again until it shows.
    return { core: made, ops: new HuntOperations(made), subscribe: whileShown(made.subscribe) };
  });
  useEffect(() => {
    core.start();
    return () => core.stop();
  }, [core]);
  const snapshot = useSyncExternalStore(subscribe, core.getSnapshot);
  const value = useMemo(() => appStateOf(core, ops, snapshot), [core, ops, snapshot]);
  if (!value) return null;
  return (
    <AppStateContext.Provider value={value}>
      <NoticeContext.Provider value={value}>{children}</NoticeContext.Provider>
    </AppStateContext.Provider>
  );
}

export function useAppState(): AppState {
  const value = useContext(AppStateContext);
  if (!value) throw new Error('useAppState outside AppStateProvider');
  return value;
}
