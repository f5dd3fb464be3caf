// A rig for the auto-counting screens: the application state over the fakes of hunts/testSupport,
// with the real engine, the real frame grabber and the real kept pictures. Only the shell's
// `capture_frame` (a game window the test paints), the drawing surface and the clocks are fakes.
// The engine's loop is off: the test ticks a console when the game window has changed.
import { act } from '@testing-library/react';
import { vi } from 'vitest';
import { inputsKey, type Input } from '../../model/consoles';
import { huntIds, rigDeps, settle, type SiteHunt } from '../../hunts/testSupport';
import { AutoCounter } from './autoCounter';
import { autoProblemText, wireAutoCounter } from './autoCountWiring';
import { makeFrameGrabber } from '../capture/captureGrabber';
import { fakeSurface, shellPicture, solidGrid, type Rgb } from '../capture/pictureFakes.testdata';
import { pictureBlob, swapPictureSurface } from '../capture/pictures';
import { encodeReference, type Box, type WatchSettings } from '../../model/watchSettings';

export const user = 'user-1';
export const [huntA, huntB] = huntIds;

export const colours = {
  grass: [47, 143, 58],
  battle: [232, 232, 208],
  otherBattle: [40, 40, 60],
  red: [216, 58, 46],
  blue: [58, 110, 216],
  green: [58, 216, 110],
  marker: [240, 160, 20],
} satisfies Record<string, Rgb>;

/** Where the game draws things, as fractions of its window. */
export const boxes = {
  /** The top left corner: the battle background while an encounter shows. */
  battle: { x: 0, y: 0, w: 0.2, h: 0.2 },
  /** The top right corner: a marker the game shows for one other species. */
  marker: { x: 0.8, y: 0, w: 0.2, h: 0.2 },
  /** The middle: the Pokémon. */
  sprite: { x: 0.3, y: 0.3, w: 0.4, h: 0.4 },
} satisfies Record<string, Box>;

/** What the game window shows. */
export interface Scene {
  background: Rgb;
  sprite?: Rgb;
  marker?: Rgb;
}

export const overworld: Scene = { background: colours.grass };
export const encounter = (sprite: Rgb): Scene => ({ background: colours.battle, sprite });
/** An encounter of the other species: its marker shows, the usual battle corner does not. */
export const markedEncounter = (sprite: Rgb): Scene => ({
  background: colours.otherBattle,
  sprite,
  marker: colours.marker,
});

/** A region watch of the game window's battle corner, with a shiny box on the Pokémon. */
export function regionWatch(fields: Partial<WatchSettings> = {}): WatchSettings {
  return {
    kind: 'screen',
    source: 'window:7',
    label: 'Game — Route 1',
    regions: [
      {
        id: 'r1',
        name: 'Box 1',
        box: boxes.battle,
        reference: encodeReference(solidGrid(colours.battle)),
        enabled: true,
        countsFor: null,
      },
    ],
    shiny: { box: boxes.sprite, level: 'recommended' },
    text: null,
    threshold: 0.1,
    cooldownMs: 3000,
    paused: false,
    ...fields,
  };
}

/** The marker region, counting a tally of the form. */
export const markerRegion = (formId: number) => ({
  id: 'r2',
  name: 'Box 2',
  box: boxes.marker,
  reference: encodeReference(solidGrid(colours.marker)),
  enabled: true,
  countsFor: formId,
});

export const consoleOf = (auto: WatchSettings | null, fields: Partial<Input> = {}): Input => ({
  id: 'c1',
  name: 'Switch',
  huntId: huntA,
  hotkey: null,
  auto,
  ...fields,
});

const frameSize = { width: 40, height: 24 };
const within = (box: Box, fx: number, fy: number) =>
  fx >= box.x && fx < box.x + box.w && fy >= box.y && fy < box.y + box.h;

/** What `capture_frame` answers for a scene: the size, RGBA rows, then the picture. */
function frameOf(scene: Scene): ArrayBuffer {
  const { width, height } = frameSize;
  return shellPicture(width, height, (x, y) => {
    const fx = (x + 0.5) / width;
    const fy = (y + 0.5) / height;
    return scene.sprite && within(boxes.sprite, fx, fy)
      ? scene.sprite
      : scene.marker && within(boxes.marker, fx, fy)
        ? scene.marker
        : scene.background;
  });
}

/** The colour in the middle of a picture the app took. */
export async function middleOf(picture: string): Promise<number[]> {
  const decoded = await fakeSurface().decode(picture, () => pictureBlob(picture));
  return Array.from(decoded.crop({ x: 0.5, y: 0.5, w: 0.01, h: 0.01 }, { width: 1, height: 1 }));
}

export interface RigOptions {
  inputs: Input[];
  hunts?: { id: string; fields?: Partial<SiteHunt> }[];
  tallies?: { huntId: string; formId: number; count?: number }[];
  settings?: Record<string, unknown>;
}

export async function autoCountingRig(options: RigOptions) {
  const parts = await rigDeps({ session: user, settings: { currentHuntId: huntA, ...options.settings } });
  for (const [i, hunt] of (options.hunts ?? [{ id: huntA }]).entries())
    parts.site.addHunt(user, hunt.id, hunt.fields, 10 - i);
  for (const t of options.tallies ?? [])
    parts.site.tallies.push({ hunt_id: t.huntId, form_id: t.formId, count: t.count ?? 0 });
  await parts.disk.set(inputsKey(user), options.inputs);

  // The game window every console watches, reached through the shell's capture command.
  let scene: Scene = overworld;
  const captures: string[] = [];
  const realFetch = globalThis.fetch;
  vi.stubGlobal('fetch', async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    if (!url.startsWith('ipc://localhost/')) return realFetch(input, init);
    const cmd = decodeURIComponent(url.slice('ipc://localhost/'.length));
    captures.push(cmd);
    if (cmd !== 'capture_frame') return new Response(JSON.stringify(`command ${cmd} not found`), { status: 404 });
    return new Response(frameOf(scene), { headers: { 'Content-Type': 'application/octet-stream' } });
  });
  const putBackSurface = swapPictureSurface(fakeSurface());

  let engine!: AutoCounter;
  parts.deps.makeAutoEngine = (press, core) => {
    const grab = makeFrameGrabber(async () => Promise.reject(new Error('no OBS here')));
    engine = new AutoCounter(grab, press, parts.t.now, false, autoProblemText, parts.t.clock);
    return wireAutoCounter(engine, core);
  };

  const rig = {
    ...parts,
    engine: () => engine,
    captures,
    /** Paints the game window. */
    show(next: Scene) {
      scene = next;
    },
    /** One tick of the console's watch loop. */
    async tick(inputId = 'c1') {
      await act(async () => {
        await engine.tick(inputId);
        await settle();
      });
    },
    /** Moves the clock on. */
    async wait(ms: number) {
      await act(async () => {
        await parts.t.advance(ms);
      });
    },
    /** Lets the counting screen's status refresh run once. */
    async refresh() {
      await rig.wait(200);
    },
    /**
     * One encounter as the watch loop sees it: the scene shows for 2.1 s (its shiny box is gathered
     * and judged), then the overworld for 2.1 s, long enough for the next encounter to count.
     */
    async meet(next: Scene, inputId = 'c1') {
      rig.show(next);
      await rig.tick(inputId);
      await rig.wait(1000);
      await rig.tick(inputId);
      rig.show(overworld);
      await rig.wait(1100);
      await rig.tick(inputId);
      await rig.wait(2000);
      await rig.tick(inputId);
      await rig.wait(100);
    },
    restore() {
      putBackSurface();
      vi.unstubAllGlobals();
    },
  };
  return rig;
}

export type AutoCountingRig = Awaited<ReturnType<typeof autoCountingRig>>;
