/// <reference types="node" />
// A rig for the watch setup's screen tests: a signed-in user's application state against a real
// velmora-site (hunts with their games and forms) and the fake obs-websocket server, with the
// shell behind the bridge played by a small desktop: one game window whose picture and text the
// test sets, the capture permission, and the keychain holding OBS's port. Pictures are drawn by
// the test surface, since jsdom has no canvas. The auto counter only records holds and answers
// the statuses the test sets.
import { act, cleanup, render, waitFor } from '@testing-library/react';
import { createElement, useState, type MutableRefObject } from 'react';
import WebSocket from 'ws';
import { afterEach, beforeEach, vi } from 'vitest';
import { startFakeObs, type FakeObs } from '../../tests/obs/fakeObs';
import { memoryDisk } from '../base/settingsFile';
import { createDataClient } from '../cloud/dataClient';
import { insertTestHunt, passOn, signedIn, startSite, type TestSite } from '../cloud/testSite';
import { fakeClock, settle } from '../cloud/testSupport';
import { AppStateProvider } from './AppStateProvider';
import { useAppState, type AppState } from '../hunts/appState';
import type { AutoEngine, AutoStatus, MakeAutoEngine } from '../model/autoEngine';
import type { Input } from '../model/consoles';
import { idleAutoEngine, liveAppDeps } from '../hunts/liveApp.testdata';
import { fakeShell } from '../hunts/testSupport';
import { fakeSurface, shellPicture, type Rgb } from '../watch/capture/pictureFakes.testdata';
import { swapPictureSurface } from '../watch/capture/pictures';
import type { WatchSettings } from '../model/watchSettings';

export { settle };

export type Invoke = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

/** The website, OBS and the games of the catalogue, shared by a test file. */
export interface World {
  site: TestSite;
  obs: FakeObs;
  games: { frlg: number; noProfile: number };
}

export async function startWorld(): Promise<World> {
  const [site, obs] = await Promise.all([startSite(), startFakeObs({ password: null })]);
  const catalogue = (await (await fetch(`${site.url}/api/desktop/data/game-catalog`)).json()) as {
    data: { games: { id: number; slug: string }[] };
  };
  const id = (slug: string) => catalogue.data.games.find((g) => g.slug === slug)!.id;
  return { site, obs, games: { frlg: id('firered-leafgreen'), noProfile: id('red-blue') } };
}

export const stopWorld = async (world: World | undefined) => Promise.all([world?.site.stop(), world?.obs.stop()]);

/**
 * Around each test: the page's WebSocket is Node's, pictures are drawn by the fake surface, the page's timers are the
 * test's, and afterwards OBS listens again (a test may have stopped it).
 */
export function withPageFakes(world: () => World): void {
  let restoreSurface = () => {};
  beforeEach(() => {
    vi.stubGlobal('WebSocket', WebSocket);
    restoreSurface = swapPictureSurface(fakeSurface());
    vi.useFakeTimers({
      shouldAdvanceTime: true,
      shouldClearNativeTimers: true,
      toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
    });
  });
  afterEach(async () => {
    cleanup();
    vi.useRealTimers();
    vi.unstubAllGlobals();
    restoreSurface();
    await world()
      .obs.start()
      .catch(() => {});
  });
}

export const gameWindow = { id: 'window:7', label: 'Game — Route 1' };

/** The evidence the shell gives of the instance of a listed window. */
export const instanceOf = (id: string) => ({
  boot: 'boot',
  pid: Number(id.slice('window:'.length)),
  started: 1,
  command: 'c',
  seen: 5,
});

/** The desktop behind the bridge. */
export function fakeDesktop(obsPort: number) {
  const desktop = {
    /** What capture_allowed answers, without and with asking the user. */
    allowed: { quiet: true, asked: true },
    targets: [gameWindow] as { id: string; label: string }[] | 'fails',
    /** Which window capture_target_of answers for a saved watch; by default the listed window at the id with the label, else the first with the label. */
    targetOf: null as ((id: string, label: string | null) => string | null) | null,
    /** Per listed window, the consoles that follow it and those whose saved window shows its game (the shell's judgement). */
    following: {} as Record<string, string[]>,
    sameGame: {} as Record<string, string[]>,
    /** The game window's picture at a time: 32 × 18 RGB pixels, or null when the window is gone. */
    picture:
      (_at: number): ((x: number, y: number) => Rgb) | null =>
      () => [32, 96, 160],
    size: { width: 32, height: 18 },
    /** The lines of text on the game window (at a time), or a failure text of the recogniser. */
    text: [] as string[] | ((at: number) => string[]) | { fails: string },
    calls: [] as { cmd: string; args: Record<string, unknown>; at: number }[],
  };
  const frame = (paint: (x: number, y: number) => Rgb) => shellPicture(desktop.size.width, desktop.size.height, paint);
  const invoke: Invoke = async (cmd, args) => {
    desktop.calls.push({ cmd, args, at: Date.now() });
    switch (cmd) {
      case 'keychain_get':
        return args.key === 'obs-port' ? String(obsPort) : null;
      case 'capture_allowed':
        return args.ask ? desktop.allowed.asked : desktop.allowed.quiet;
      case 'capture_targets':
        if (desktop.targets === 'fails') throw 'No X display.';
        return desktop.targets;
      case 'capture_target_of': {
        const [id, label] = [args.id as string, (args.label ?? null) as string | null];
        const listed = desktop.targets === 'fails' ? [] : desktop.targets;
        let found: { id: string; label: string } | null;
        if (desktop.targetOf) {
          const taken = desktop.targetOf(id, label);
          found = taken === null ? null : (listed.find((t) => t.id === taken) ?? { id: taken, label: label ?? '' });
        } else {
          found =
            listed.find((t) => t.id === id && (label === null || t.label === label)) ??
            listed.find((t) => label !== null && t.label === label) ??
            null;
        }
        return found && { ...found, instance: instanceOf(found.id), save: false };
      }
      case 'capture_instances':
        return (desktop.targets === 'fails' ? [] : desktop.targets).flatMap((t, n) =>
          t.id.startsWith('window:')
            ? [
                {
                  id: t.id,
                  pid: 100 + n,
                  command: null,
                  following: desktop.following[t.id] ?? [],
                  same_game: desktop.sameGame[t.id] ?? [],
                },
              ]
            : [],
        );
      case 'capture_frame': {
        const paint = args.id === gameWindow.id ? desktop.picture(Date.now()) : null;
        if (!paint) throw "That window isn't open.";
        return frame(paint);
      }
      case 'read_text':
        if ('fails' in desktop.text) throw desktop.text.fails;
        return (typeof desktop.text === 'function' ? desktop.text(Date.now()) : desktop.text).map((text, n) => ({
          text,
          x: 0.05,
          y: 0.7 + n * 0.1,
          w: 0.8,
          h: 0.08,
          confidence: 0.9,
        }));
      default:
        return null;
    }
  };
  return { desktop, invoke };
}

/** The auto counter: holds and statuses only. */
function recordingEngine() {
  const holds: [string, boolean][] = [];
  const statuses: Record<string, AutoStatus> = {};
  const make: MakeAutoEngine = (press, app) => {
    const idle = idleAutoEngine(press, app);
    const engine: AutoEngine = Object.create(idle);
    engine.hold = (inputId, on) => void holds.push([inputId, on]);
    engine.status = () => ({ ...statuses });
    return engine;
  };
  return { holds, statuses, make };
}

let users = 0;

export interface OpenOptions {
  /** The hunted form and its game; no hunt when form is null. */
  form?: number | null;
  game?: number;
  /** Forms tallied in the hunt. */
  tallies?: number[];
  /** The console's saved watch (stored as is). */
  auto?: WatchSettings | Record<string, unknown> | null;
  /** The stored settings record, besides the current hunt. */
  settings?: Record<string, unknown>;
}

export type ScreenFor = (inputId: string) => ReturnType<typeof createElement>;

/** A new user, their hunt and one console "Switch" on it, and the screen of `screenFor` open on that console. */
export async function openOn(world: World, screenFor: ScreenFor, options: OpenOptions = {}) {
  const { store, session } = await signedIn(world.site, `watcher${++users}-${Date.now()}@example.com`);
  const client = createDataClient({ siteUrl: world.site.url, sessions: store, fetcher: passOn });
  const form = options.form === undefined ? 16 : options.form;
  const huntId = form === null ? null : await insertTestHunt(client, options.game ?? world.games.frlg, form);
  for (const tally of options.tallies ?? []) {
    const tracked = await client.rpc('track_hunt_tally', { p_hunt: huntId, p_form: tally });
    if (tracked.error) throw new Error(tracked.error.message);
  }
  const disk = memoryDisk();
  const inputsKey = `setup:${session.user.id}`;
  await disk.set(inputsKey, [{ id: 'c0ffee01', name: 'Switch', huntId, hotkey: null, auto: options.auto ?? null }]);
  await disk.set('settings', { currentHuntId: huntId, ...options.settings });

  const t = fakeClock();
  const shell = fakeShell();
  const engine = recordingEngine();
  const deps = liveAppDeps({ siteUrl: world.site.url, store, client, disk, t, shell, makeAutoEngine: engine.make });

  const state: MutableRefObject<AppState | null> = { current: null };
  let close = () => {};
  function Probe() {
    state.current = useAppState();
    return null;
  }
  function Host() {
    const [shown, setShown] = useState(true);
    close = () => setShown(false);
    return createElement('div', null, createElement(Probe), shown ? screenFor('c0ffee01') : null);
  }
  render(createElement(AppStateProvider, { deps: () => deps }, createElement(Host)));
  const app = () => state.current!;
  await waitFor(
    () => {
      if (!state.current || (huntId !== null && !app().hunts.some((h) => h.id === huntId)))
        throw new Error('not loaded');
      if (huntId !== null && app().shownTallies(huntId).length < (options.tallies?.length ?? 0))
        throw new Error('no tallies');
    },
    { timeout: 10_000 },
  );
  await act(settle);

  return {
    app,
    huntId,
    engine,
    shell,
    /** The console as the application state holds it now. */
    console: (): Input => app().inputs.find((i) => i.id === 'c0ffee01')!,
    /** The console list as the settings file keeps it. */
    stored: async () => ((await disk.get(inputsKey)) as Input[])[0],
    storedSettings: async () => (await disk.get('settings')) as Record<string, unknown>,
    close: () =>
      act(async () => {
        close();
        await settle();
      }),
  };
}
