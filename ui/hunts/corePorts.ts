// What the application state is made over (the shell, the site, the clock, the sounds, the
// auto-count engine's maker), and the view its parts (counting, deep-link sign-in, shiny alerts)
// have of it.
import type { Cancel, SharedClock } from '../base/sharedClock';
import type { Disk } from '../base/settingsFile';
import type { AuthFacade, BrowserSignIn } from '../cloud/authFacade';
import type { CountQueue } from '../cloud/countQueue';
import type { DataClient } from '../cloud/dataClient';
import type { FocusSource } from '../cloud/focusPoll';
import type { Reachability } from '../cloud/reachability';
import type { AutoEngine, MakeAutoEngine } from '../model/autoEngine';
import type { CoreState } from '../model/coreState';
import type { HotkeyRegistrar } from '../model/hotkeys';
import type { Hunt } from '../model/huntRecords';
import type { Settings } from '../model/settingsRecord';
import type { TrayState } from './trayState';

/** Whether everything set to the settings file has reached the disk. */
export interface DiskStatus {
  readonly behind: boolean;
  onChange(listener: () => void): () => void;
  /** Settles once nothing is behind. */
  whenSaved(): Promise<void>;
}

export interface BootResult {
  disk: Disk;
  /** The count queue. */
  engine: CountQueue;
  settings: Settings;
  problem: string | null;
  /** How the disk's writes fare, when it tells. */
  saving?: DiskStatus;
  /** The file of what only a page loaded again takes back (see openResumeFile). */
  resume?: Disk;
}

/** The shell services the application state uses. */
export interface ShellPort {
  setTray(state: TrayState): Promise<unknown>;
  setAlwaysOnTop(on: boolean): Promise<unknown>;
  setFocus(): Promise<unknown>;
  showWindow(): Promise<unknown>;
  exit(code: number): Promise<unknown>;
  /**
   * `handler` is given the event's payload and, for an event whose loss matters (a press), its
   * delivery id; what it answers (a promise: settled once the press is saved) tells the shell when
   * the event has been dealt with.
   */
  listen(event: string, handler: (payload: unknown, id?: string) => unknown): Promise<() => void>;
  currentLinks(): Promise<string[] | null>;
  onLinks(handler: (urls: string[]) => void): Promise<() => void>;
  openUrl(url: string): Promise<unknown>;
  notify(title: string, body: string): Promise<unknown>;
  focus: FocusSource;
}

export type AuthPort = Pick<AuthFacade, 'watch' | 'finishLink' | 'finishBrowserSignIn' | 'signOut'>;

export interface Sounds {
  click(): void;
  chime(): void;
  /** Makes and resumes the audio context, so a later chime can play without a click. */
  prepare(): void;
  /** Makes the audio context ahead of need, resting (making it holds the page up for a moment). */
  ready(): void;
}

export interface AppCoreDeps {
  boot: () => Promise<BootResult>;
  auth: AuthPort;
  data: DataClient;
  shell: ShellPort;
  hotkeys: HotkeyRegistrar;
  clock: SharedClock;
  now: () => number;
  sounds: Sounds;
  makeAutoEngine: MakeAutoEngine;
  startBrowserSignIn: (siteUrl: string, open: (url: string) => Promise<unknown>) => Promise<BrowserSignIn>;
  startFocusPoll: (task: () => Promise<unknown>, source: FocusSource, clock: SharedClock) => () => void;
  siteUrl: string;
  newHuntId: () => string;
  /** How the site has been answering lately. */
  reach: Reachability;
}

/** The application state as its parts see it. */
export interface Core {
  readonly deps: AppCoreDeps;
  readonly auto: AutoEngine;
  state(): CoreState;
  commit(patch: Partial<CoreState>): void;
  queue(): CountQueue | null;
  userId(): string | null;
  /** The active hunt named by the settings' current hunt id, or null. */
  current(): Hunt | null;
  /** Lays the fields over the settings and saves the whole record. */
  updateSettings(patch: Partial<Settings>): void;
  /** A wait on the shared clock that can be given up. */
  after(ms: number, fn: () => void): Cancel;
  /** Whether a press can be counted now: a known user whose hunt list is known. */
  readyToCount(): boolean;
  /** Whether presses may yet become countable (false once signed out). */
  mayCount(): boolean;
  /** How the settings file's writes fare, once booted. */
  saving(): DiskStatus | null;
  /** Stores a value in the settings file without saving it yet (see Disk.stage); nothing before boot. */
  stage(key: string, value: unknown): void;
}
