// AppStateProvider holds the application state for the page's whole life. It wires the core to
// the shell, the website and the auto-count engine, and gives every screen the state through
// useAppState and the contexts of the features below.
import { useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react';
import { DiskWriter } from '../base/diskWriter';
import { NoticeContext } from '../base/NoticeBanner';
import { whileShown } from '../base/pageShown';
import { openResumeFile, openSettingsFile } from '../base/settingsFile';
import { sharedClock } from '../base/sharedClock';
import { getAuthFacade, startBrowserSignIn } from '../cloud/authFacade';
import { BrowserSignInContext } from '../cloud/browserSignIn';
import { siteUrl } from '../cloud/buildSettings';
import { CountQueue, countQueueApi } from '../cloud/countQueue';
import { getDataClient } from '../cloud/dataClient';
import { startFocusPoll, type FocusSource } from '../cloud/focusPoll';
import { reachability } from '../cloud/reachability';
import { AppCore, type AppCoreDeps, type BootResult, type ShellPort } from '../hunts/appCore';
import { AppStateContext, appStateOf } from '../hunts/appState';
import { registerHotkeys, unregisterHotkeys } from '../model/hotkeys';
import { HuntOperations } from '../hunts/huntOperations';
import { readSettings, settingsKey } from '../model/settingsRecord';
import { audioContext, makeAudioContext, playChime, playClick } from '../hunts/sounds';
import { setTray } from '../hunts/trayState';
import { getCurrent, onOpenUrl } from '../shell/deepLink';
import { listen } from '../shell/event';
import { isPermissionGranted, requestPermission, sendNotification } from '../shell/notification';
import { openUrl } from '../shell/opener';
import { exit } from '../shell/process';
import { isFocused, onFocusChanged, setAlwaysOnTop, setFocus, showWindow } from '../shell/window';
import { makeAutoCounter } from '../watch/engine/autoCountWiring';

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
    const resume = await openResumeFile();
    return { disk, engine, settings: readSettings(stored), problem: opened.problem, saving: disk, resume };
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
  listen: (event, handler) => listen(event, (e) => handler(e.payload, e.id)),
  currentLinks: getCurrent,
  onLinks: onOpenUrl,
  openUrl,
  async notify(title, body) {
    if ((await isPermissionGranted()) || (await requestPermission()) === 'granted')
      await sendNotification({ title, body });
  },
  focus: windowFocusSource,
};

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
    makeAutoEngine: makeAutoCounter,
    startBrowserSignIn,
    startFocusPoll,
    siteUrl,
    newHuntId: () => crypto.randomUUID(),
    reach: reachability,
  };
}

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
      <NoticeContext.Provider value={value}>
        <BrowserSignInContext.Provider value={value}>{children}</BrowserSignInContext.Provider>
      </NoticeContext.Provider>
    </AppStateContext.Provider>
  );
}
