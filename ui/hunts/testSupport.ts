// A rig for the application state's tests: the shared clock with injected time, the shell behind
// the bridge (tray, window, events, links, shortcuts), a session that the test switches, and a
// small website in memory behind `fetch`, reached through the real data client and count queue.
import { DiskWriter } from '../base/diskWriter';
import { memoryDisk, type Disk } from '../base/settingsFile';
import type { DesktopSession } from '../cloud/authFacade';
import { CountQueue, countQueueApi } from '../cloud/countQueue';
import { createDataClient } from '../cloud/dataClient';
import { startFocusPoll } from '../cloud/focusPoll';
import { Reachability } from '../cloud/reachability';
import type { Fetcher } from '../cloud/request';
import { fakeClock, settle } from '../cloud/testSupport';
import { AppCore, type AppCoreDeps, type BootResult, type ShellPort } from './appCore';
import type { AutoEngine, MakeAutoEngine, ShinyAlertEvent, TallyCallback, UndoRecord } from '../model/autoEngine';
import { createHotkeyRegistrar } from '../model/hotkeys';
import { HuntOperations } from './huntOperations';
import { readSettings } from '../model/settingsRecord';
import type { TrayState } from './trayState';

export { settle };

export const huntIds = [
  'a0000000-0000-4000-8000-000000000001',
  'a0000000-0000-4000-8000-000000000002',
  'a0000000-0000-4000-8000-000000000003',
];

export interface SiteHunt {
  id: string;
  user: string;
  status: 'active' | 'ended' | 'found';
  count: number;
  time_spent: number;
  updated_at: string;
  form_id: number;
  found_at?: string | null;
  caught_on?: string | null;
  nickname?: string | null;
  ball?: string | null;
  gender?: string | null;
  method_name?: string;
  odds?: number;
  note?: string | null;
  phase_of?: string | null;
}

export interface SiteTally {
  hunt_id: string;
  form_id: number;
  count: number;
}

type Fault = 'fail' | 'hang';

/** A website in memory that answers the desktop API's data actions the way the real one does. */
export function memorySite() {
  const hunts: SiteHunt[] = [];
  const tallies: SiteTally[] = [];
  const log: { action: string; body: Record<string, unknown> }[] = [];
  const faults = new Map<string, Fault>();
  const hanging: (() => void)[] = [];
  let token = '';
  let user = '';

  const row = (h: SiteHunt) => ({
    id: h.id,
    form_id: h.form_id,
    game_id: 1,
    method_slug: null,
    method_name: h.method_name ?? 'Random encounters',
    odds: h.odds ?? 4096,
    count: h.count,
    count_start: 0,
    count_known: true,
    time_spent: h.time_spent,
    phase_of: h.phase_of ?? null,
    phase_at: null,
    status: h.status,
    note: h.note ?? null,
    nickname: h.nickname ?? null,
    ball: h.ball ?? null,
    gender: h.gender ?? null,
    caught_on: h.caught_on ?? null,
    started_at: '2025-01-01T00:00:00.000Z',
    found_at: h.found_at ?? null,
    updated_at: h.updated_at,
    forms: {
      name: `Form ${h.form_id}`,
      slug: `form-${h.form_id}`,
      is_default: true,
      pokemon_id: h.form_id,
      species: { id: h.form_id, slug: 'x' },
    },
    games: { name: 'Red', slug: 'red' },
  });
  const mine = (id: unknown) => hunts.find((h) => h.id === id && h.user === user);
  const active = (id: unknown) => {
    const h = mine(id);
    return h && h.status === 'active' ? h : undefined;
  };
  const changed = (h: SiteHunt | undefined, change: () => void) => {
    if (!h) return [];
    change();
    return [{ id: h.id }];
  };

  function answer(action: string, b: Record<string, unknown>): unknown {
    switch (action) {
      case 'list-hunts':
        return hunts
          .filter((h) => h.user === user && h.status !== 'found')
          .sort((x, y) => y.updated_at.localeCompare(x.updated_at))
          .map(row);
      case 'list-tallies':
        return tallies
          .filter((t) => (b.hunt_ids as string[]).includes(t.hunt_id) && mine(t.hunt_id))
          .map((t, i) => ({
            id: i,
            ...t,
            created_at: 'x',
            forms: { name: `Form ${t.form_id}`, pokemon_id: t.form_id, species: { id: t.form_id } },
          }));
      case 'list-phases':
        return hunts.filter((h) => h.user === user && h.phase_of === b.hunt_id).map(row);
      case 'create-hunt':
        hunts.push({
          id: b.id as string,
          user,
          status: 'active',
          count: b.count as number,
          time_spent: 0,
          updated_at: b.updated_at as string,
          form_id: b.form_id as number,
        });
        return null;
      case 'bump-hunt': {
        const h = active(b.hunt_id);
        if (!h) return null;
        h.count = Math.max(0, h.count + (b.delta as number));
        return h.count;
      }
      case 'add-hunt-time': {
        const h = active(b.hunt_id);
        if (!h) return null;
        h.time_spent += b.seconds as number;
        return h.time_spent;
      }
      case 'add-hunt-tally': {
        const t = tallies.find((x) => x.hunt_id === b.hunt_id && x.form_id === b.form_id);
        if (!t || !active(b.hunt_id)) return null;
        t.count = Math.max(0, t.count + (b.step as number));
        return t.count;
      }
      case 'set-hunt-count': {
        const h = active(b.hunt_id);
        if (!h) throw new Error('not on the go');
        h.count = b.count as number;
        return h.count;
      }
      case 'mark-found': {
        const h = active(b.hunt_id);
        return changed(h, () =>
          Object.assign(h!, {
            status: 'found',
            found_at: b.found_at,
            caught_on: b.caught_on,
            updated_at: b.updated_at,
          }),
        );
      }
      case 'edit-hunt': {
        const h = mine(b.hunt_id);
        return changed(h, () =>
          Object.assign(h!, { method_name: b.method_name, odds: b.odds, note: b.note, updated_at: b.updated_at }),
        );
      }
      case 'set-status': {
        const h = mine(b.hunt_id);
        return changed(h?.status === 'found' ? undefined : h, () =>
          Object.assign(h!, { status: b.status, found_at: null, caught_on: null, updated_at: b.updated_at }),
        );
      }
      case 'save-details': {
        const h = mine(b.hunt_id);
        return changed(h, () => Object.assign(h!, b.caught_on === undefined ? { ...b, caught_on: h!.caught_on } : b));
      }
      case 'delete-hunt': {
        const at = hunts.findIndex((h) => h.id === b.hunt_id && h.user === user);
        if (at >= 0) hunts.splice(at, 1);
        return null;
      }
      case 'log-phase':
        return active(b.hunt_id) ? 'b0000000-0000-4000-8000-000000000009' : null;
      default:
        throw new Error(`no action ${action}`);
    }
  }

  const fetcher: Fetcher = async (url, init) => {
    const action = url.slice(url.lastIndexOf('/') + 1);
    const body = typeof init.body === 'string' ? (JSON.parse(init.body) as Record<string, unknown>) : {};
    log.push({ action, body });
    const fault = faults.get(action);
    if (fault === 'fail') return new Response(JSON.stringify({ code: 'failed', message: 'down' }), { status: 503 });
    if (new Headers(init.headers).get('authorization') !== `Bearer ${token}`)
      return new Response('{}', { status: 401 });
    let reply: Response;
    try {
      reply = new Response(JSON.stringify({ data: answer(action, body) }));
    } catch (e) {
      reply = new Response(JSON.stringify({ code: 'not_found', message: String(e) }), { status: 404 });
    }
    // A held request answers, when let go, what it would have answered when it arrived.
    if (fault === 'hang') await new Promise<void>((resolve) => hanging.push(resolve));
    return reply;
  };

  return {
    hunts,
    tallies,
    log,
    fetcher,
    actions: () => log.map((l) => l.action),
    fault(action: string, fault: Fault | null) {
      if (fault) faults.set(action, fault);
      else faults.delete(action);
    },
    releaseHanging() {
      for (const go of hanging.splice(0)) go();
    },
    signedIn(userId: string, sessionToken: string) {
      user = userId;
      token = sessionToken;
    },
    addHunt(userId: string, id: string, fields: Partial<SiteHunt> = {}, updated = 0) {
      hunts.push({
        id,
        user: userId,
        status: 'active',
        count: 0,
        time_spent: 0,
        updated_at: new Date(updated).toISOString(),
        form_id: 25,
        ...fields,
      });
    },
  };
}

/**
 * The shell behind the bridge: what the application state sent it, and events to deliver. `held`
 * events wait, as the shell's do, for the page to listen to them, and reach it just after.
 */
export function fakeShell(held: [string, unknown][] = []) {
  const trays: TrayState[] = [];
  const onTop: boolean[] = [];
  const exits: number[] = [];
  const calls: string[] = [];
  const listeners = new Map<string, ((payload: unknown, id?: string) => unknown)[]>();
  let linkHandler: ((urls: string[]) => void) | null = null;
  let firstLinks: string[] | null = null;
  const shortcuts = new Map<string, (e: { state: 'Pressed' | 'Released' }) => void>();
  const taken = new Set<string>();
  const port: ShellPort = {
    setTray: async (state) => void trays.push(state),
    setAlwaysOnTop: async (on) => void onTop.push(on),
    setFocus: async () => void calls.push('set_focus'),
    showWindow: async () => void calls.push('show'),
    exit: async (code) => void exits.push(code),
    listen: async (event, handler) => {
      listeners.set(event, [...(listeners.get(event) ?? []), handler]);
      for (const entry of [...held]) {
        if (entry[0] !== event) continue;
        held.splice(held.indexOf(entry), 1);
        void Promise.resolve().then(() => handler(entry[1]));
      }
      return () =>
        listeners.set(
          event,
          (listeners.get(event) ?? []).filter((h) => h !== handler),
        );
    },
    currentLinks: async () => firstLinks,
    onLinks: async (handler) => {
      linkHandler = handler;
      return () => (linkHandler = null);
    },
    openUrl: async (url) => void calls.push(`open ${url}`),
    notify: async (title, body) => void calls.push(`notify ${title}: ${body}`),
    focus: { initial: async () => true, watch: () => () => {} },
  };
  const registrar = createHotkeyRegistrar({
    register: async (accelerator, handler) => {
      if (taken.has(accelerator) || shortcuts.has(accelerator)) throw `Another app is using ${accelerator}.`;
      shortcuts.set(accelerator, handler);
    },
    unregisterAll: async () => shortcuts.clear(),
  });
  return {
    port,
    registrar,
    trays,
    onTop,
    exits,
    calls,
    shortcuts,
    taken,
    lastTray: () => trays.at(-1),
    emit(event: string, payload: unknown = null) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    /** Hands the event to the listeners with its delivery id; settles once they have dealt with it. */
    emitDealt(event: string, payload: unknown, id?: string): Promise<unknown> {
      return Promise.all((listeners.get(event) ?? []).map((handler) => handler(payload, id)));
    },
    startLinks(urls: string[] | null) {
      firstLinks = urls;
    },
    newLinks(urls: string[]) {
      linkHandler?.(urls);
    },
    press(accelerator: string) {
      const handler = shortcuts.get(accelerator);
      if (!handler) throw new Error(`${accelerator} is not registered`);
      handler({ state: 'Pressed' });
      handler({ state: 'Released' });
    },
  };
}

/** An auto counter that counts only when the test says so. */
export function fakeAutoEngine() {
  const engine = {
    press: null as ((inputId: string, huntId?: string) => unknown) | null,
    tally: null as TallyCallback | null,
    enabled: [] as boolean[],
    inputs: [] as unknown[],
    lastUndo: null as UndoRecord | null,
    alert: null as ((event: ShinyAlertEvent) => void) | null,
    answers: [] as [string, boolean][],
    /** What its shiny watches have learned, as it answers it, and what it was handed back. */
    learned: {} as unknown,
    handedBack: [] as unknown[],
  };
  const make: MakeAutoEngine = (press) => {
    engine.press = press;
    const made: AutoEngine = {
      setInputs: (inputs) => void engine.inputs.push(inputs),
      setEnabled: (on) => void engine.enabled.push(on),
      get isEnabled() {
        return engine.enabled.at(-1) ?? false;
      },
      hold: () => {},
      status: () => ({}),
      onChange: () => () => {},
      undo: (huntId) => {
        const record = engine.lastUndo;
        if (record?.huntId !== huntId) return null;
        engine.lastUndo = null;
        return record;
      },
      canUndo: (huntId) => engine.lastUndo?.huntId === huntId,
      onTally: (callback) => void (engine.tally = callback),
      onShinyAlert: (listener) => {
        engine.alert = listener;
        return () => (engine.alert = null);
      },
      answerShinyAlert: (inputId, isShiny) => void engine.answers.push([inputId, isShiny]),
      shinyMemory: () => engine.learned,
      restoreShinyMemory: (stored) => void engine.handedBack.push(stored),
    };
    return made;
  };
  return { engine, make };
}

export function sessionFor(userId: string): DesktopSession {
  return {
    token: `tok_${userId.padEnd(43, 'x')}`,
    expiresAt: '2099-01-01T00:00:00Z',
    user: { id: userId, email: `${userId}@example.com` },
  };
}

export interface RigOptions {
  settings?: unknown;
  disk?: Disk;
  /** The file of what only a page loaded again takes back. */
  resume?: Disk;
  session?: string | null;
  /** Boot waits for this. */
  bootGate?: Promise<void>;
  /** The keychain does not answer: no session is reported until the test announces one. */
  keychainSilent?: boolean;
  /** Sets the site up before the application state starts. */
  prepare?: (site: ReturnType<typeof memorySite>) => void;
  /** What signing out answers (the keychain's problem). */
  signOutProblem?: string;
  /** Events the shell holds for the page from its start (see fakeShell). */
  held?: [string, unknown][];
}

/** The fakes and the dependencies of an application state over them. */
export async function rigDeps(options: RigOptions = {}) {
  const t = fakeClock();
  const site = memorySite();
  const shell = fakeShell(options.held);
  const auto = fakeAutoEngine();
  const disk = options.disk ?? memoryDisk();
  const resume = options.resume ?? memoryDisk();
  if (options.settings !== undefined) await disk.set('settings', options.settings);
  let session: DesktopSession | null = options.session ? sessionFor(options.session) : null;
  if (session) site.signedIn(session.user.id, session.token);
  const sessionListeners = new Set<(s: DesktopSession | null) => void>();
  // A silent keychain fails every read until the first announcement.
  let keychainAnswers = !options.keychainSilent;
  const announce = (next: DesktopSession | null) => {
    keychainAnswers = true;
    session = next;
    if (next) site.signedIn(next.user.id, next.token);
    for (const l of [...sessionListeners]) l(next);
  };
  const reach = new Reachability(t.clock);
  const data = createDataClient({
    siteUrl: 'http://site.test',
    fetcher: site.fetcher,
    reach,
    sessions: {
      current: async () => {
        if (!keychainAnswers) throw "The keyring didn't answer in time.";
        return session;
      },
      subscribe: (l) => {
        sessionListeners.add(l);
        return () => sessionListeners.delete(l);
      },
      refused: async () => {},
    },
  });
  const sounds = { clicks: 0, chimes: 0, prepared: 0, readied: 0 };
  let keyringHeard: ((text: string | null) => void) | null = null;
  const linkResults: string[] = [];
  let boot: Promise<BootResult> | null = null;
  const deps: AppCoreDeps = {
    boot: () =>
      (boot ??= (async () => {
        await options.bootGate;
        const writer = new DiskWriter(disk, t.clock);
        return {
          disk: writer,
          engine: new CountQueue(countQueueApi(data), writer, t.clock),
          settings: readSettings(await disk.get('settings')),
          problem: null,
          saving: writer,
          resume,
        };
      })()),
    auth: {
      watch(listener, onKeyring) {
        sessionListeners.add(listener);
        keyringHeard = onKeyring ?? null;
        if (!options.keychainSilent) queueMicrotask(() => listener(session));
        return () => sessionListeners.delete(listener);
      },
      finishLink: async (link) => {
        linkResults.push(`link ${link}`);
        return null;
      },
      finishBrowserSignIn: async (link, pending) => {
        linkResults.push(`connect ${link} ${pending?.state ?? 'none'}`);
        return link.includes('state=good') && pending
          ? null
          : "That sign-in didn't come from this app. Start again from Sign in with your browser.";
      },
      signOut: async () => {
        announce(null);
        return options.signOutProblem ?? null;
      },
    },
    data,
    shell: shell.port,
    hotkeys: shell.registrar,
    clock: t.clock,
    now: t.now,
    sounds: {
      click: () => void sounds.clicks++,
      chime: () => void sounds.chimes++,
      prepare: () => void sounds.prepared++,
      ready: () => void sounds.readied++,
    },
    makeAutoEngine: auto.make,
    startBrowserSignIn: async (siteUrl, open) => {
      await open(`${siteUrl}/desktop/connect`);
      return { secret: 's', state: 'good' };
    },
    startFocusPoll,
    siteUrl: 'http://site.test',
    newHuntId: () => 'C0000000-0000-4000-8000-00000000000C',
    reach,
  };
  return {
    deps,
    t,
    site,
    shell,
    auto: auto.engine,
    disk,
    resume,
    sounds,
    linkResults,
    announce,
    reach,
    /** What the auth facade tells of the keychain: its waiting text, or null once it answered. */
    keyring: (text: string | null) => keyringHeard?.(text),
  };
}

/** An application state over the fakes, started, once boot and the first load are done. */
export async function appRig(options: RigOptions = {}) {
  const parts = await rigDeps(options);
  const { t, announce } = parts;
  options.prepare?.(parts.site);
  const core = new AppCore(parts.deps);
  const ops = new HuntOperations(core);
  core.start();
  await settle();
  return {
    ...parts,
    core,
    ops,
    queue: () => core.queue()!,
    /** Signs a user in (or out, with null) and waits for the first load. */
    async signIn(userId: string | null) {
      announce(userId ? sessionFor(userId) : null);
      await settle();
    },
    /** Moves the clock on and lets deliveries finish. */
    async advance(ms: number) {
      await t.advance(ms);
      await settle();
    },
    shown: (huntId: string) => {
      const hunt = core.state().hunts.find((h) => h.id === huntId)!;
      return hunt.count + (core.queue()!.queue.get(huntId)?.count ?? 0);
    },
  };
}

/**
 * A first run that reads user-1's hunts (the first hunt at 3, current, and the second at 7) and
 * keeps them on `disk`.
 */
export async function firstRun(disk: Disk) {
  const [first, second] = huntIds;
  await disk.set('settings', { currentHuntId: first });
  const r = await appRig({ disk });
  r.site.addHunt('user-1', first, { count: 3 }, 2);
  r.site.addHunt('user-1', second, { count: 7 }, 1);
  await r.signIn('user-1');
  await r.advance(0);
  r.core.stop();
}
