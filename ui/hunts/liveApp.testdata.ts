// The dependencies of an application state over the real stand-in website: the signed-in user's
// session store and data client, with the disk, clock and shell the test holds on to.
import type { Disk } from '../base/settingsFile';
import { createAuthFacade, startBrowserSignIn } from '../cloud/authFacade';
import { CountQueue, countQueueApi } from '../cloud/countQueue';
import type { DataClient } from '../cloud/dataClient';
import { Reachability } from '../cloud/reachability';
import { startFocusPoll } from '../cloud/focusPoll';
import type { DesktopSessionStore } from '../cloud/sessionStore';
import type { fakeClock } from '../cloud/testSupport';
import type { AppCoreDeps, BootResult } from './appCore';
import type { MakeAutoEngine } from '../model/autoEngine';
import { readSettings } from '../model/settingsRecord';
import type { fakeShell } from './testSupport';

/** An engine that keeps the consoles and the switch and never counts, for tests that need no counting. */
export const idleAutoEngine: MakeAutoEngine = () => {
  let enabled = false;
  return {
    setInputs: () => {},
    setEnabled: (on) => {
      enabled = on;
    },
    get isEnabled() {
      return enabled;
    },
    hold: () => {},
    status: () => ({}),
    onChange: () => () => {},
    undo: () => null,
    canUndo: () => false,
    onTally: () => {},
    onShinyAlert: () => () => {},
    answerShinyAlert: () => {},
    shinyMemory: () => ({}),
    restoreShinyMemory: () => {},
  };
};

export interface LiveAppParts {
  siteUrl: string;
  store: DesktopSessionStore;
  client: DataClient;
  /** Boot reads the settings record from here, as it is when the application starts. */
  disk: Disk;
  t: ReturnType<typeof fakeClock>;
  shell: ReturnType<typeof fakeShell>;
  makeAutoEngine?: MakeAutoEngine;
}

export function liveAppDeps({
  siteUrl,
  store,
  client,
  disk,
  t,
  shell,
  makeAutoEngine = idleAutoEngine,
}: LiveAppParts): AppCoreDeps {
  let boot: Promise<BootResult> | null = null;
  return {
    boot: () =>
      (boot ??= (async () => ({
        disk,
        engine: new CountQueue(countQueueApi(client), disk, t.clock),
        settings: readSettings(await disk.get('settings')),
        problem: null,
      }))()),
    auth: createAuthFacade(store, () => () => {}, t.clock.after, t.now),
    data: client,
    shell: shell.port,
    hotkeys: shell.registrar,
    clock: t.clock,
    now: t.now,
    sounds: { click: () => {}, chime: () => {}, prepare: () => {}, ready: () => {} },
    makeAutoEngine,
    startBrowserSignIn,
    startFocusPoll,
    siteUrl,
    newHuntId: () => crypto.randomUUID(),
    reach: new Reachability(t.clock),
  };
}
