// The application state behind AppStateProvider: one object per page that owns the session watch,
// the user's hunts, tallies, settings and consoles, the count queue's wiring (queueWiring.ts), the
// notice, the global hotkeys and the tray (what they do: shellActions.ts), the deep-link sign-in,
// the auto counter's wiring and what a page loaded again takes back (pageResume.ts). Its state is
// one immutable snapshot, replaced on every change; every operation reads the state of the moment
// it runs. What follows from a change (the tray, keep-on-top, hotkeys, the user's data) is worked
// out in one place, `react`, after each change.
import type { Cancel } from '../base/sharedClock';
import type { Disk } from '../base/settingsFile';
import { keyringWaiting } from '../cloud/authFacade';
import type { CountQueue } from '../cloud/countQueue';
import type { AutoEngine, ShinyAlertEvent } from '../model/autoEngine';
import { inputsKey, pruneCountsFor, readInputs, type Input } from '../model/consoles';
import type { AppCoreDeps, BootResult, Core, DiskStatus } from './corePorts';
import { initialState, type CoreState } from '../model/coreState';
import { CoreHotkeys } from './coreHotkeys';
import { Counting } from './countingPaths';
import { LinkSignIn } from './linkSignIn';
import { answerShinyAlert, raiseShinyAlert, stopAllChimes } from './shinyAlerts';
import { lastUserKey, readLastUser } from './huntCache';
import { HuntList } from './huntList';
import { shownCount, type Hunt, type HuntTally } from '../model/huntRecords';
import { KeyringWait } from './keyringWait';
import { PageResume } from './pageResume';
import { QueueWiring, queueTexts } from './queueWiring';
import { settingsKey, type Settings } from '../model/settingsRecord';
import { hotkeyAction, trayAction } from './shellActions';
import { buildTrayState, sameTrayState, type TrayState } from './trayState';

export type { AppCoreDeps, AuthPort, BootResult, DiskStatus, ShellPort, Sounds } from './corePorts';
export type { CoreState, ShinyAlert } from '../model/coreState';
export { keyringGraceMs } from './keyringWait';
export { resumeKey, resumeTexts } from './pageResume';

export const coreTexts = {
  ...queueTexts,
  keyringWaiting,
} as const;

const ignore = () => {};

/** How long after consoles that may watch are known the audio context is made. */
export const audioReadyDelayMs = 1000;

export class AppCore implements Core {
  private s: CoreState = initialState;
  private readonly listeners = new Set<() => void>();
  private readonly raisedListeners = new Set<(event: ShinyAlertEvent) => void>();
  private boot: BootResult | null = null;
  readonly counting: Counting;
  readonly auto: AutoEngine;
  readonly links: LinkSignIn;
  private readonly list: HuntList;
  private readonly keyring: KeyringWait;
  private readonly hotkeys: CoreHotkeys;
  private readonly resume: PageResume;
  private readonly wiring: QueueWiring;
  private writes: Promise<void> = Promise.resolve();

  // What `react` last applied.
  private appliedUser: string | null = null;
  private queueUser: string | null | undefined = undefined;
  private inputsFor: string | null | undefined = undefined;
  private sentTray: TrayState | null = null;
  private appliedOnTop: boolean | undefined = undefined;
  private autoInputs: [Input[], ReadonlyMap<string, HuntTally[]> | null] | null = null;
  private autoEnabled = false;
  /** The audio context has been asked to be made ahead of need. */
  private soundsReadied = false;
  private reacting = false;
  private reactAgain = false;

  /** The signed-in user whose hunt list is read from the site and polled. */
  private siteUser: string | null = null;

  private running = false;
  /** Moves on at every start, so a subscription that lands after a stop and a new start is let go. */
  private generation = 0;
  private stops: (() => void)[] = [];
  private stopPoll: (() => void) | null = null;
  private queueWired = false;

  constructor(readonly deps: AppCoreDeps) {
    this.counting = new Counting(this);
    this.links = new LinkSignIn(this);
    this.list = new HuntList(this);
    this.keyring = new KeyringWait(this);
    this.hotkeys = new CoreHotkeys(this, (key, press) => hotkeyAction(this, key, press));
    this.resume = new PageResume(this, () => this.react());
    this.wiring = new QueueWiring({
      counting: this.counting,
      state: () => this.s,
      commit: (patch) => this.commit(patch),
      keepList: () => this.list.keep(),
      reload: () => this.reload(),
    });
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
  isRunning(): boolean {
    return this.running;
  }

  /** The settings file, once booted. */
  disk(): Disk | null {
    return this.boot?.disk ?? null;
  }
  /** The file of what only a page loaded again takes back, once booted. */
  resumeDisk(): Disk | null {
    return this.boot?.resume ?? null;
  }

  sessionUser(): string | null {
    return this.s.session ? this.s.session.user.id : null;
  }
  readyToCount(): boolean {
    const userId = this.userId();
    return (
      this.boot !== null &&
      this.s.settings !== null &&
      userId !== null &&
      this.s.huntsFrom !== null &&
      // The queue of the user is read, so a press handed again is known.
      this.boot.engine.userId === userId &&
      this.boot.engine.ready
    );
  }
  mayCount(): boolean {
    return this.s.session !== null;
  }
  saving(): DiskStatus | null {
    return this.boot?.saving ?? null;
  }
  stage(key: string, value: unknown, atOnce = false): void {
    const disk = this.boot?.disk;
    if (disk) void (disk.stage ? disk.stage(key, value, atOnce) : disk.set(key, value)).catch(ignore);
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
        (session) => this.keyring.sessionKnown(session),
        (text) => (text === null ? this.keyring.opened() : this.keyring.shut()),
      ),
      this.deps.reach.onChange(() => this.commit({ revision: this.s.revision + 1 })),
    );
    this.keep(this.deps.shell.listen('tray-action', (payload, id) => trayAction(this, payload, id)));
    this.keep(this.deps.shell.listen('page-restored', () => this.resume.pageRestored()));
    this.keep(this.deps.shell.listen('presses-not-kept', (payload) => this.resume.pressesNotKept(payload)));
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
    this.keyring.stop();
    this.appliedUser = null;
    this.siteUser = null;
    this.queueWired = false;
  }

  private keep(subscription: Promise<() => void>): void {
    const generation = this.generation;
    subscription.then((stop) => {
      if (this.running && this.generation === generation) this.stops.push(stop);
      else stop();
    }, ignore);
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
      this.stops.push(saving.onChange(() => this.wiring.diskChanged(saving.behind)));
    }
    result.disk.get(lastUserKey).then(
      (stored) => this.keyring.lastUserRead(readLastUser(stored)),
      () => this.keyring.lastUserRead(null),
    );
    // Read before this page stores its own, whether or not the shell says it was loaded again.
    this.resume.booted(result.disk, result.resume ?? null);
  }

  private wireQueue(queue: CountQueue): void {
    if (this.queueWired || !this.running) return;
    this.queueWired = true;
    this.stops.push(...this.wiring.wire(queue), () => {
      this.queueWired = false;
    });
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
    if (this.boot && this.list.savedFor !== userId) this.list.loadSaved(this.boot.disk, userId);
    this.resume.react(userId);
    this.reactSite();
    this.keyring.keepLastUser(this.boot?.disk ?? null);
    this.sendTray();
    const onTop = this.s.settings?.onTop ?? false;
    if (onTop !== this.appliedOnTop) {
      this.appliedOnTop = onTop;
      this.deps.shell.setAlwaysOnTop(onTop).catch(ignore);
    }
    this.hotkeys.react(userId);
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
    this.list.savedFor = undefined;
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
    this.stopPoll = this.deps.startFocusPoll(
      () => this.reload({ guarded: true }),
      this.deps.shell.focus,
      this.deps.clock,
    );
    // Counts kept while the session was unknown go out now, not at the end of a retry pause.
    const queue = this.queue();
    if (queue && queue.userId === siteUser && queue.queue.size > 0) queue.flush().catch(ignore);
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
    const pending = this.queue()?.shown;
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

  /** Reads the hunt list and then the tallies of its active hunts (see HuntList.reload). */
  reload(options: { guarded?: boolean } = {}): Promise<void> {
    return this.list.reload(options);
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
  updateInputs(next: Input[] | ((now: readonly Input[]) => Input[])): void {
    // A change made from what a screen last drew is laid over the consoles as they are now, so a
    // change the screen has not drawn yet (a hidden page, two events between draws) is kept.
    const inputs = typeof next === 'function' ? next(this.s.inputs) : next;
    this.commit({ inputs });
    const userId = this.userId();
    if (this.boot && userId !== null) this.store(this.boot.disk, inputsKey(userId), inputs);
  }

  // Saves go out one after another, so the file always ends with the latest record.
  store(disk: Disk, key: string, value: unknown): void {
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

  answerShinyAlert(isShiny: boolean): void {
    answerShinyAlert(this, isShiny);
  }

  /** A wait on the shared clock that can be given up. */
  after(ms: number, fn: () => void): Cancel {
    return this.deps.clock.after(ms, fn);
  }
}
