// The application state behind AppStateProvider: one object per page that owns the session watch,
// the user's hunts, tallies, settings and consoles, the count queue's wiring, the notice, the
// global hotkeys, the tray, the deep-link sign-in and the auto counter's wiring. Its state is one
// immutable snapshot, replaced on every change; every operation reads the state of the moment
// it runs. What follows from a change (the tray, keep-on-top, hotkeys, the user's data) is
// worked out in one place, `react`, after each change.
import type { Cancel } from '../base/sharedClock';
import type { Disk } from '../base/settingsFile';
import { keyringWaiting, type DesktopSession } from '../cloud/authFacade';
import type { CountQueue, GoneNotice, TotalKind } from '../cloud/countQueue';
import type { AutoEngine, ShinyAlertEvent } from './autoEngine';
import { inputHotkeyKey, inputsKey, pruneCountsFor, readInputs, type Input } from './consoles';
import type { AppCoreDeps, BootResult, Core, DiskStatus } from './corePorts';
import type { CoreState } from './coreState';
import { Counting } from './countingPaths';
import { LinkSignIn } from './linkSignIn';
import { answerShinyAlert, raiseShinyAlert, stopAllChimes } from './shinyAlerts';
import { hotkeyActions, type HotkeyEntry } from './hotkeys';
import { shownCount, type Hunt, type HuntTally } from './huntRecords';
import { huntsKey, lastUserKey, readLastUser, readSavedHuntList, storedHuntList } from './huntCache';
import { readHuntList, readTallies } from './huntReads';
import { settingsKey, type Settings } from './settingsRecord';
import { buildTrayState, sameTrayState, type TrayState } from './trayState';

export type { AppCoreDeps, AuthPort, BootResult, DiskStatus, ShellPort, Sounds } from './corePorts';
export type { CoreState, ShinyAlert } from './coreState';

export const coreTexts = {
  gone: 'This hunt was found or ended on another device.',
  keyringWaiting,
  diskFull:
    "Velmora can't save to disk, so the counts you make now would be lost if it quit. Free some space on the disk; Velmora keeps trying and tells you when they're saved.",
  diskSaved: 'Velmora can save to disk again: every count is saved.',
} as const;

const initialState: CoreState = {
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

const ignore = () => {};

/** Whether two records read from the website hold the same values. */
const sameData = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

/** How long after consoles that may watch are known the audio context is made. */
export const audioReadyDelayMs = 1000;

/**
 * How long after boot an unknown session counts as a keychain that keeps it (an unlock prompt
 * nobody has answered yet): the hunts of the user last signed in here are shown and counted.
 */
export const keyringGraceMs = 2000;

export class AppCore implements Core {
  private s: CoreState = initialState;
  private readonly listeners = new Set<() => void>();
  private readonly raisedListeners = new Set<(event: ShinyAlertEvent) => void>();
  private boot: BootResult | null = null;
  readonly counting: Counting;
  readonly auto: AutoEngine;
  readonly links: LinkSignIn;
  private writes: Promise<void> = Promise.resolve();

  // What `react` last applied.
  private appliedUser: string | null = null;
  private queueUser: string | null | undefined = undefined;
  private inputsFor: string | null | undefined = undefined;
  private sentTray: TrayState | null = null;
  private appliedOnTop: boolean | undefined = undefined;
  private hotkeySignature: string | null = null;
  private autoInputs: [Input[], ReadonlyMap<string, HuntTally[]> | null] | null = null;
  private autoEnabled = false;
  /** The audio context has been asked to be made ahead of need. */
  private soundsReadied = false;
  private reacting = false;
  private reactAgain = false;

  /** The user last signed in on this computer, as the settings file says (once booted). */
  private lastUser: string | null | undefined = undefined;
  /** The signed-in user whose hunt list is read from the site and polled. */
  private siteUser: string | null = null;
  /** The user whose saved hunt list has been asked of the settings file. */
  private savedListFor: string | null | undefined = undefined;
  private keyringGrace: Cancel | null = null;
  /** The user and the hunt list last kept in the settings file. */
  private keptList: string | null = null;
  /** The user whose timed seconds left from a process that ended are queued. */
  private timerKeptFor: string | null = null;

  private running = false;
  /** Moves on at every start, so a subscription that lands after a stop and a new start is let go. */
  private generation = 0;
  private stops: (() => void)[] = [];
  private stopPoll: (() => void) | null = null;
  private queueWired = false;

  constructor(readonly deps: AppCoreDeps) {
    this.counting = new Counting(this);
    this.links = new LinkSignIn(this);
    this.auto = deps.makeAutoEngine((inputId, huntId) => this.counting.pressInput(inputId, 'auto', huntId), this);
    this.auto.onTally((inputId, formId) => this.counting.autoTally(inputId, formId));
    this.auto.onChange(() => this.commit({ revision: this.s.revision + 1 }));
    this.auto.onShinyAlert((event) => {
      raiseShinyAlert(this, event);
      for (const listener of [...this.raisedListeners]) listener(event);
    });
  }

  /** Hears each shiny alert once it is queued (the engine's wiring gives it its picture). */
  onShinyAlertRaised(listener: (event: ShinyAlertEvent) => void): () => void {
    this.raisedListeners.add(listener);
    return () => this.raisedListeners.delete(listener);
  }

  // The store side, for the provider.
  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  getSnapshot = (): CoreState => this.s;

  state(): CoreState {
    return this.s;
  }
  queue(): CountQueue | null {
    return this.boot?.engine ?? null;
  }
  /** The user whose hunts are shown and counted: the session's, or the provisional one. */
  userId(): string | null {
    if (this.s.session) return this.s.session.user.id;
    return this.s.session === undefined ? this.s.provisionalUser : null;
  }
  private sessionUser(): string | null {
    return this.s.session ? this.s.session.user.id : null;
  }
  readyToCount(): boolean {
    return this.boot !== null && this.s.settings !== null && this.userId() !== null && this.s.huntsFrom !== null;
  }
  mayCount(): boolean {
    return this.s.session !== null;
  }
  saving(): DiskStatus | null {
    return this.boot?.saving ?? null;
  }
  stage(key: string, value: unknown): void {
    const disk = this.boot?.disk;
    if (disk) void (disk.stage ? disk.stage(key, value) : disk.set(key, value)).catch(ignore);
  }
  /** The active hunt named by the settings' current hunt id, or null. */
  current(): Hunt | null {
    const id = this.s.settings?.currentHuntId ?? null;
    return id === null ? null : (this.s.hunts.find((h) => h.id === id) ?? null);
  }

  commit(patch: Partial<CoreState>): void {
    this.s = { ...this.s, ...patch };
    for (const listener of [...this.listeners]) listener();
    this.react();
  }

  /** Starts the watches: boot, session, shell events, deep links, and the first tray state. */
  start(): void {
    if (this.running) return;
    this.running = true;
    this.generation += 1;
    this.react();
    this.deps.boot().then((result) => this.booted(result), ignore);
    this.stops.push(
      this.deps.auth.watch(
        (session) => this.sessionKnown(session),
        (text) => (text === null ? this.keyringOpened() : this.keyringShut()),
      ),
      this.deps.reach.onChange(() => this.commit({ revision: this.s.revision + 1 })),
    );
    this.keep(this.deps.shell.listen('tray-action', (payload) => this.trayAction(payload)));
    this.keep(this.deps.shell.listen('screen-locked', () => this.counting.pauseTimer()));
    this.keep(this.deps.shell.listen('quit-requested', () => void this.counting.quitApp()));
    this.keep(this.deps.shell.onLinks((urls) => this.links.open(urls)));
    this.deps.shell.currentLinks().then((urls) => this.links.open(urls ?? []), ignore);
  }

  /** Ends the watches (the provider went). */
  stop(): void {
    this.running = false;
    for (const stop of this.stops.splice(0)) stop();
    this.stopPoll?.();
    this.stopPoll = null;
    this.keyringGrace?.();
    this.keyringGrace = null;
    this.appliedUser = null;
    this.siteUser = null;
    this.queueWired = false;
  }

  // The session as the keychain answered it. A provisional user gives way to it in the same
  // change, so the same user signing in goes on without a break in what is shown and counted.
  private sessionKnown(session: DesktopSession | null): void {
    const notice = this.s.keyringWaiting && this.s.notice === coreTexts.keyringWaiting ? null : this.s.notice;
    this.commit({ session, provisionalUser: null, keyringWaiting: false, notice });
  }

  private keyringShut(): void {
    this.commit({ keyringWaiting: true, notice: coreTexts.keyringWaiting });
    this.goProvisional();
  }

  private keyringOpened(): void {
    if (this.s.notice === coreTexts.keyringWaiting) this.commit({ keyringWaiting: false, notice: null });
    else this.commit({ keyringWaiting: false });
  }

  // While the session is unknown and the keychain keeps it so, the user last signed in here is
  // counted for, from the hunts saved on this computer.
  private goProvisional(): void {
    if (this.s.session !== undefined || !this.lastUser || this.s.provisionalUser !== null) return;
    this.commit({ provisionalUser: this.lastUser });
  }

  private keep(subscription: Promise<() => void>): void {
    const generation = this.generation;
    subscription.then(
      (stop) => {
        if (this.running && this.generation === generation) this.stops.push(stop);
        else stop();
      },
      ignore,
    );
  }

  private booted(result: BootResult): void {
    this.boot = result;
    this.commit({
      booted: true,
      settings: this.s.settings ?? result.settings,
      notice: result.problem ?? this.s.notice,
      diskBehind: result.saving?.behind ?? false,
    });
    this.wireQueue(result.engine);
    if (result.saving) {
      const saving = result.saving;
      this.stops.push(saving.onChange(() => this.diskChanged(saving.behind)));
    }
    result.disk.get(lastUserKey).then(
      (stored) => this.lastUserRead(readLastUser(stored)),
      () => this.lastUserRead(null),
    );
  }

  private lastUserRead(user: string | null): void {
    if (!this.running) return;
    this.lastUser = user;
    if (this.s.keyringWaiting) {
      this.goProvisional();
      return;
    }
    if (this.s.session !== undefined) return;
    // A keychain that answers at once reports before this wait ends; one that waits on its
    // unlock prompt does not, and the app goes on without it.
    this.keyringGrace = this.deps.clock.after(keyringGraceMs, () => {
      this.keyringGrace = null;
      if (this.s.session !== undefined) return;
      this.commit({ keyringWaiting: true, notice: coreTexts.keyringWaiting });
      this.goProvisional();
    });
  }

  private diskChanged(behind: boolean): void {
    if (behind === this.s.diskBehind) return;
    this.commit({ diskBehind: behind, notice: behind ? coreTexts.diskFull : coreTexts.diskSaved });
  }

  private wireQueue(queue: CountQueue): void {
    if (this.queueWired || !this.running) return;
    this.queueWired = true;
    this.stops.push(
      queue.onChange(() => this.commit({ revision: this.s.revision + 1 })),
      queue.onTotal((huntId, kind, total) => this.totalArrived(huntId, kind, total)),
      queue.onTallyTotal((huntId, formId, total) => this.tallyTotalArrived(huntId, formId, total)),
      queue.onNotice((notice) => this.huntGone(notice)),
      () => {
        this.queueWired = false;
      },
    );
  }

  private totalArrived(huntId: string, kind: TotalKind, total: number): void {
    const hunts = this.s.hunts.map((h) =>
      h.id !== huntId ? h : kind === 'count' ? { ...h, count: total } : { ...h, timeSpent: total },
    );
    this.commit({ hunts, totalsSeen: this.s.totalsSeen + 1 });
    this.keepHuntList();
  }

  private tallyTotalArrived(huntId: string, formId: number, total: number): void {
    const tallies = new Map(this.s.tallies);
    const list = tallies.get(huntId);
    if (list) tallies.set(huntId, list.map((t) => (t.formId === formId ? { ...t, count: total } : t)));
    this.commit({ tallies, totalsSeen: this.s.totalsSeen + 1 });
    this.keepHuntList();
  }

  private huntGone({ huntId }: GoneNotice): void {
    if (this.s.timer?.huntId === huntId) this.counting.dropTimer();
    this.commit({ hunts: this.s.hunts.filter((h) => h.id !== huntId), notice: coreTexts.gone });
    this.keepHuntList();
    void this.reload();
  }

  // The hunt list as this computer keeps it for its user, after every change the site made to it
  // (a poll that finds nothing new writes nothing).
  private keepHuntList(): void {
    const userId = this.userId();
    if (!this.boot || userId === null || this.s.huntsFrom === null) return;
    const s = this.s;
    const value = storedHuntList({ hunts: s.hunts, ended: s.ended, tallies: s.talliesLoaded ? s.tallies : null });
    const text = `${userId}\n${JSON.stringify(value)}`;
    if (text === this.keptList) return;
    this.keptList = text;
    this.store(this.boot.disk, huntsKey(userId), value);
  }

  // The list saved on this computer stands in until the site answers.
  private loadSavedList(disk: Disk, userId: string | null): void {
    this.savedListFor = userId;
    if (userId === null) return;
    disk.get(huntsKey(userId)).then(
      (stored) => {
        const saved = readSavedHuntList(stored);
        if (!saved || this.userId() !== userId || this.s.huntsFrom !== null) {
          // With nothing saved, a user the site cannot be asked about has an empty list.
          if (!saved && this.userId() === userId && this.s.huntsFrom === null && this.sessionUser() === null)
            this.commit({ huntsFrom: 'computer' });
          return;
        }
        this.commit({
          hunts: saved.hunts,
          ended: saved.ended,
          tallies: saved.tallies ?? new Map(),
          talliesLoaded: saved.tallies !== null,
          huntsFrom: 'computer',
        });
      },
      () => {},
    );
  }

  // What follows from a change. Runs after every commit; a commit made while it runs makes it
  // run once more, so it always ends on the latest state.
  private react(): void {
    if (this.reacting) {
      this.reactAgain = true;
      return;
    }
    this.reacting = true;
    try {
      do {
        this.reactAgain = false;
        this.reactOnce();
      } while (this.reactAgain);
    } finally {
      this.reacting = false;
    }
  }

  private reactOnce(): void {
    if (!this.running) return;
    const userId = this.userId();
    if (userId !== this.appliedUser) {
      const before = this.appliedUser;
      this.appliedUser = userId;
      this.userChanged(before);
    }
    const queue = this.queue();
    if (queue && (this.s.session !== undefined || userId !== null) && this.queueUser !== userId) {
      this.queueUser = userId;
      queue.setUser(userId).catch(ignore);
    }
    if (this.boot && this.inputsFor !== userId) this.loadInputs(this.boot.disk, userId);
    if (this.boot && this.savedListFor !== userId) this.loadSavedList(this.boot.disk, userId);
    if (this.boot && queue && userId !== null && queue.userId === userId && this.timerKeptFor !== userId) {
      this.timerKeptFor = userId;
      this.counting.restoreTimerSeconds(this.boot.disk, userId);
    }
    this.reactSite();
    this.reactLastUser();
    this.sendTray();
    const onTop = this.s.settings?.onTop ?? false;
    if (onTop !== this.appliedOnTop) {
      this.appliedOnTop = onTop;
      this.deps.shell.setAlwaysOnTop(onTop).catch(ignore);
    }
    this.reactHotkeys(userId);
    this.reactAuto(userId);
    this.counting.replayHeld();
  }

  private userChanged(before: string | null): void {
    // Seconds timed stay with the user who timed them: they are queued before the queue changes user.
    if (before !== null && this.s.timer) this.counting.pauseTimer();
    // Nothing of the last user's hunts, tallies, consoles or alerts stays on show for the next one.
    this.commit({
      hunts: [],
      ended: [],
      tallies: new Map(),
      talliesLoaded: false,
      inputs: [],
      shinyAlerts: [],
      huntsFrom: null,
      listFailed: false,
    });
    stopAllChimes(this);
    this.inputsFor = undefined;
    this.savedListFor = undefined;
  }

  // The signed-in user's hunt list is read from the site at once and then polled; a provisional
  // user's is not (the site is asked nothing without a session).
  private reactSite(): void {
    const siteUser = this.sessionUser();
    if (siteUser === this.siteUser) return;
    this.siteUser = siteUser;
    this.stopPoll?.();
    this.stopPoll = null;
    if (siteUser === null) return;
    void this.reload();
    this.stopPoll = this.deps.startFocusPoll(() => this.reload({ guarded: true }), this.deps.shell.focus, this.deps.clock);
    // Counts kept while the session was unknown go out now, not at the end of a retry pause.
    const queue = this.queue();
    if (queue && queue.userId === siteUser && queue.queue.size > 0) queue.flush().catch(ignore);
  }

  // The settings file names the user last signed in here, for a start whose keychain is locked.
  private reactLastUser(): void {
    const session = this.s.session;
    if (!this.boot || session === undefined || this.lastUser === undefined) return;
    const user = session ? session.user.id : null;
    if (user === this.lastUser) return;
    this.lastUser = user;
    this.store(this.boot.disk, lastUserKey, user);
  }

  private loadInputs(disk: Disk, userId: string | null): void {
    this.inputsFor = userId;
    if (userId === null) {
      if (this.s.inputs.length > 0) this.commit({ inputs: [] });
      return;
    }
    disk.get(inputsKey(userId)).then(
      (stored) => {
        if (this.inputsFor === userId && this.userId() === userId) this.commit({ inputs: readInputs(stored) });
      },
      () => {
        if (this.inputsFor === userId && this.userId() === userId) this.commit({ inputs: [] });
      },
    );
  }

  trayState(): TrayState {
    const pending = this.queue()?.queue;
    return buildTrayState({
      hunts: this.s.hunts,
      current: this.current(),
      inputs: this.s.inputs,
      shownCount: (h) => (pending ? shownCount(h.count, pending, h.id) : h.count),
      timerRunning: this.s.timer !== null,
      autoOn: this.s.autoOn,
    });
  }

  private sendTray(): void {
    const state = this.trayState();
    if (this.sentTray && sameTrayState(state, this.sentTray)) return;
    this.sentTray = state;
    this.deps.shell.setTray(state).catch(ignore);
  }

  private reactHotkeys(userId: string | null): void {
    const settings = this.s.settings;
    if (!settings || userId === null) {
      // Nobody to count for: the keys go back to the other apps.
      if (userId === null && this.hotkeySignature !== null) {
        this.hotkeySignature = null;
        this.deps.hotkeys.unregisterHotkeys().catch(ignore);
      }
      return;
    }
    const signature = JSON.stringify([
      userId,
      this.s.hotkeysPaused,
      settings.hotkeys,
      this.s.inputs.map((i) => [i.id, i.hotkey]),
    ]);
    if (signature === this.hotkeySignature) return;
    this.hotkeySignature = signature;
    if (this.s.hotkeysPaused) {
      this.deps.hotkeys.unregisterHotkeys().catch(ignore);
      return;
    }
    const list: HotkeyEntry[] = [
      ...hotkeyActions.map(({ action }) => ({ key: action, accelerator: settings.hotkeys[action] })),
      ...this.s.inputs.map((i) => ({ key: inputHotkeyKey(i.id), accelerator: i.hotkey })),
    ];
    this.deps.hotkeys.registerHotkeys(list, (key) => this.hotkeyPressed(key)).then(
      (problems) => this.commit({ hotkeyProblems: problems }),
      ignore,
    );
  }

  private hotkeyPressed(key: string): void {
    if (key.startsWith('input:')) {
      this.counting.pressInput(key.slice('input:'.length), 'hand');
      return;
    }
    if (key === 'up') this.counting.count(1);
    else if (key === 'down') this.counting.count(-1);
    else if (key === 'timer') this.counting.toggleTimer();
    else if (key === 'next') this.next();
    else if (key === 'auto') this.toggleAuto();
  }

  private reactAuto(userId: string | null): void {
    const tallies = this.s.talliesLoaded ? this.s.tallies : null;
    if (!this.autoInputs || this.autoInputs[0] !== this.s.inputs || this.autoInputs[1] !== tallies) {
      this.autoInputs = [this.s.inputs, tallies];
      const tallied = tallies && new Map([...tallies].map(([huntId, list]) => [huntId, list.map((t) => t.formId)]));
      this.auto.setInputs(pruneCountsFor(this.s.inputs, tallied));
    }
    // Making the audio context holds the page up for a moment. Once there are consoles that may
    // watch, make it a second later, while nothing watches yet, rather than when auto counting is
    // switched on: a picture would then be taken that much later, and an encounter appearing
    // meanwhile would pass for one already on screen and never count.
    if (!this.soundsReadied && userId !== null && this.s.inputs.some((i) => i.auto !== null)) {
      this.soundsReadied = true;
      this.deps.clock.after(audioReadyDelayMs, () => this.deps.sounds.ready());
    }
    const enabled = this.s.autoOn && userId !== null;
    if (enabled !== this.autoEnabled) {
      this.autoEnabled = enabled;
      this.auto.setEnabled(enabled);
    }
  }

  /**
   * Reads the hunt list and then the tallies of its active hunts. A guarded reload (the poll's)
   * drops answers that a saved total from the count queue has overtaken; every reload drops
   * answers that arrive after the user changed.
   */
  async reload(options: { guarded?: boolean } = {}): Promise<void> {
    const userId = this.sessionUser();
    if (userId === null) return;
    const seen = this.s.totalsSeen;
    const otherUser = () => this.sessionUser() !== userId;
    const stale = () => otherUser() || (options.guarded === true && this.s.totalsSeen !== seen);
    const list = await readHuntList(this.deps.data);
    if (list === null) {
      if (!otherUser() && !this.s.listFailed) this.commit({ listFailed: true });
      return;
    }
    if (stale()) return;
    const hunts = list.filter((h) => h.status === 'active');
    const ended = list.filter((h) => h.status === 'ended');
    const wasFailing = this.s.listFailed;
    // A reload that finds what is known already changes nothing, and no screen is drawn again.
    if (!sameData(hunts, this.s.hunts) || !sameData(ended, this.s.ended) || this.s.huntsFrom !== 'site' || wasFailing)
      this.commit({ hunts, ended, huntsFrom: 'site', listFailed: false });
    // The site answers again: counts kept meanwhile go now, not at the end of a retry pause.
    const queue = this.queue();
    if (wasFailing && queue && queue.retryDelay > 0) queue.flush().catch(ignore);
    if (hunts.length === 0) {
      if (!this.s.talliesLoaded || this.s.tallies.size > 0) this.commit({ tallies: new Map(), talliesLoaded: true });
      this.keepHuntList();
      return;
    }
    const rows = await readTallies(
      this.deps.data,
      hunts.map((h) => h.id),
    );
    if (rows === null || stale()) {
      this.keepHuntList();
      return;
    }
    const tallies = new Map<string, HuntTally[]>();
    for (const { huntId, ...tally } of rows) {
      const list = tallies.get(huntId);
      if (list) list.push(tally);
      else tallies.set(huntId, [tally]);
    }
    if (!this.s.talliesLoaded || !sameData([...tallies], [...this.s.tallies])) this.commit({ tallies, talliesLoaded: true });
    this.keepHuntList();
  }

  /** Lays the fields over the settings and saves the whole record. */
  updateSettings(patch: Partial<Settings>): void {
    const boot = this.boot;
    const old = this.s.settings;
    if (!boot || !old) return;
    const settings = { ...old, ...patch };
    this.commit({ settings });
    this.store(boot.disk, settingsKey, settings);
  }

  /** Replaces the consoles and saves them for the signed-in user. */
  updateInputs(inputs: Input[]): void {
    this.commit({ inputs });
    const userId = this.userId();
    if (this.boot && userId !== null) this.store(this.boot.disk, inputsKey(userId), inputs);
  }

  // Saves go out one after another, so the file always ends with the latest record.
  private store(disk: Disk, key: string, value: unknown): void {
    this.writes = this.writes.then(() => disk.set(key, value)).catch(ignore);
  }

  select(huntId: string): void {
    const timer = this.s.timer;
    if (timer && timer.huntId !== huntId) this.counting.pauseTimer();
    this.queue()?.flush().catch(ignore);
    this.updateSettings({ currentHuntId: huntId });
  }

  next(): void {
    const hunts = this.s.hunts;
    if (hunts.length === 0) return;
    const at = hunts.findIndex((h) => h.id === this.current()?.id);
    this.select(hunts[at < 0 ? 0 : (at + 1) % hunts.length].id);
  }

  toggleAuto(): void {
    this.deps.sounds.prepare();
    this.commit({ autoOn: !this.s.autoOn });
  }

  pauseHotkeys(on: boolean): void {
    if (on !== this.s.hotkeysPaused) this.commit({ hotkeysPaused: on });
  }

  dismissNotice(): void {
    this.commit({ notice: null });
  }

  private trayAction(payload: unknown): void {
    if (payload === 'up') this.counting.count(1);
    else if (payload === 'down') this.counting.count(-1);
    else if (payload === 'timer') this.counting.toggleTimer();
    else if (payload === 'auto') this.toggleAuto();
    else if (payload === 'quit') void this.counting.quitApp();
    else if (typeof payload === 'string' && payload.startsWith('select:')) this.select(payload.slice('select:'.length));
  }

  answerShinyAlert(isShiny: boolean): void {
    answerShinyAlert(this, isShiny);
  }

  /** A wait on the shared clock that can be given up. */
  after(ms: number, fn: () => void): Cancel {
    return this.deps.clock.after(ms, fn);
  }
}
