import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Input } from '../hunts/consoles';
import { PictureKeeper } from './captureClient';
import { blankPicture, isTextGrab, makeFrameGrabber, type GrabResult, type TextGrab } from './captureGrabber';
import { FrameShare } from './frameShare';
import { OcrCache } from './ocrCache';
import { boxPicture, fakeSurface, solidGrid, type FakeSurface, type Rgb } from './pictureFakes.testdata';
import { swapPictureSurface } from './pictures';
import { readingProfileFor } from './profiles';
import type { OcrLine } from './textMatch';
import { encodeReference, type WatchRegion, type WatchSettings } from '../hunts/watchSettings';

const red: Rgb = [220, 30, 30];
const blue: Rgb = [20, 40, 200];
const reference = encodeReference(solidGrid(red));
const frlg = readingProfileFor('firered-leafgreen')!;
const battle = frlg.views.find((v) => v.id === 'battle')!;

const region = (id: string, fields: Partial<WatchRegion> = {}): WatchRegion => ({
  id,
  name: id,
  box: { x: 0, y: 0, w: 0.5, h: 0.5 },
  reference,
  enabled: true,
  countsFor: null,
  ...fields,
});

function input(watch: Partial<WatchSettings> | null): Input {
  return {
    id: 'c1',
    name: 'Switch',
    huntId: 'h1',
    hotkey: null,
    auto: watch && {
      kind: 'screen',
      source: 'window:5',
      label: 'Game',
      regions: [],
      shiny: null,
      text: null,
      threshold: 0.1,
      cooldownMs: 3000,
      paused: false,
      ...watch,
    },
  };
}

const wild = {
  phrase: { id: 'frlg-wild', kind: 'wild' as const, template: 'Wild {pokemon} appeared!' },
  autoTrack: true,
};
const line = (text: string, x: number, y: number): OcrLine => ({ text, box: { x, y, w: 0.3, h: 0.06 }, confidence: 1 });

let surface: FakeSurface;
let restore: () => void;
beforeEach(() => {
  surface = fakeSurface();
  restore = swapPictureSurface(surface);
});
afterEach(() => restore());

function rig(picture: string, lines: OcrLine[] | Error = [], profile = false) {
  const keeper = new PictureKeeper(() => 1000);
  const ocr = new OcrCache(async () => {
    if (lines instanceof Error) throw lines;
    return lines;
  });
  const read = vi.fn(async () => []);
  const frames = new FrameShare(
    async () => ({ picture }),
    (fn) => fn(),
  );
  const grab = makeFrameGrabber(
    async () => {
      throw new Error('no OBS here');
    },
    () => (profile ? frlg : null),
    { frames, keeper, ocr, read },
  );
  return { grab, keeper, read };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the frame grabber', () => {
  it('cuts every enabled region and the shiny box from one decoded picture, and keeps the picture', async () => {
    const picture = boxPicture(blue, { x: 0, y: 0, w: 0.5, h: 0.5 }, red);
    const { grab, keeper } = rig(picture);
    const result = await grab(
      input({
        regions: [
          region('grids'),
          region('off', { enabled: false }),
          region('b', { box: { x: 0.5, y: 0.5, w: 0.5, h: 0.5 } }),
        ],
        shiny: { box: { x: 0, y: 0, w: 0.25, h: 0.25 }, level: 'recommended' },
      }),
    );
    expect(isTextGrab(result!)).toBe(false); // a region called "grids" is still a region
    const grids = result as Map<string, Uint8Array>;
    expect([...grids.keys()]).toEqual(['grids', 'b', 'shiny']);
    expect(grids.get('grids')).toEqual(solidGrid(red));
    expect(grids.get('b')).toEqual(solidGrid(blue));
    expect(grids.get('shiny')).toEqual(solidGrid(red));
    expect([surface.decoded, surface.closed]).toEqual([1, 1]);
    expect(keeper.nearest('c1', 1000)).toBe(picture);
  });

  it('cuts a screen frame from its own pixels, and reads and keeps its JPEG without making a picture of it', async () => {
    const jpeg = { bytes: new Uint8Array([255, 216, 1]), type: 'image/jpeg' };
    const rgba = new Uint8Array(4 * 2 * 4);
    for (let p = 0; p < 8; p++) rgba.set([...(p % 4 < 2 ? red : blue), 255], 4 * p);
    const frame = { rgba, width: 4, height: 2, jpeg, release: vi.fn() };
    const read = vi.fn(async () => []);
    const keeper = new PictureKeeper(() => 1000);
    const grab = makeFrameGrabber(undefined, undefined, {
      frames: new FrameShare(
        async () => frame,
        (fn) => fn(),
      ),
      keeper,
      ocr: new OcrCache(read),
      read: async () => [],
    });
    const result = (await grab(
      input({ text: wild, regions: [region('left', { box: { x: 0, y: 0, w: 0.5, h: 1 } })] }),
    )) as TextGrab;
    expect(result.grids.get('left')).toEqual(solidGrid(red));
    expect(read).toHaveBeenCalledWith(jpeg);
    expect(frame.release).toHaveBeenCalledTimes(1);
    expect(surface.decoded).toBe(0);
    expect(keeper.nearest('c1', 1000)).toBe('data:image/jpeg;base64,/9gB');
  });

  it('lets go of the frames of sources no console watches, and of every window’s when the watched windows change', () => {
    const keepOnly = vi.fn();
    const grab = makeFrameGrabber(undefined, undefined, {
      frames: { use: vi.fn(), keepOnly },
      keeper: new PictureKeeper(),
      ocr: new OcrCache(async () => []),
      read: vi.fn(),
    });
    const a = input({});
    const b = { ...input({ source: 'window:6' }), id: 'c2' };
    grab.watching!([a, b]); // the first watches: the shell may share the windows out anew
    grab.watching!([a, b]);
    grab.watching!([a]);
    grab.watching!([a, { ...b, auto: null }]);
    expect(keepOnly.mock.calls).toEqual([[[]], [[a.auto, b.auto]], [[]], [[a.auto]]]);
  });

  it('gives nothing for a console without a watch', async () => {
    expect(await rig(boxPicture(blue)).grab(input(null))).toBeNull();
  });

  it('warms the recogniser with a blank picture for a text watch only', () => {
    const { grab, read } = rig(boxPicture(blue));
    grab.warm!(input({ regions: [region('a')] }));
    expect(read).not.toHaveBeenCalled();
    grab.warm!(input({ text: wild }));
    expect(read).toHaveBeenCalledWith(blankPicture);
  });

  it('adds the console’s lines to a text watch, one reading behind', async () => {
    const lines = [line('Wild PIDGEY appeared!', 0.03, 0.733)];
    const { grab } = rig(boxPicture(blue), lines);
    const watch = input({ text: wild, regions: [region('a')] });
    const first = (await grab(watch)) as TextGrab;
    expect(isTextGrab(first)).toBe(true);
    expect(first.text).toBeNull();
    expect([...first.grids.keys()]).toEqual(['a']);
    await settle();
    expect(((await grab(watch)) as TextGrab).text).toBe(lines);
  });

  it('fails the grab with the reading’s failure', async () => {
    const { grab } = rig(boxPicture(blue), new Error('Reading the screen failed: no tessdata'));
    const watch = input({ text: wild });
    await grab(watch);
    await settle();
    await expect(grab(watch)).rejects.toThrow('Reading the screen failed: no tessdata');
  });

  describe('the shiny box of a text watch', () => {
    // A picture in the game's own shape, the species picture where the battle view puts it.
    const picture = boxPicture(blue, battle.pokemon, red, 130, 90);
    const onScreen = [line('Wild PIDGEY appeared!', 0.03, 0.733), line('PIDGEY', 0.069, 0.122)];
    const shinyOf = async (lines: OcrLine[], profile: boolean): Promise<Uint8Array | undefined> => {
      const { grab } = rig(picture, lines, profile);
      const watch = input({ text: wild, shiny: { box: { x: 0, y: 0, w: 0.2, h: 0.2 }, level: 'recommended' } });
      await grab(watch);
      await settle();
      const result: GrabResult | null = await grab(watch);
      return (result as TextGrab).grids.get('shiny');
    };

    it('is placed from the text with the game’s reading profile', async () => {
      const crop = (await shinyOf(onScreen, true))!;
      let redPixels = 0;
      for (let p = 0; p < crop.length / 3; p++) if (crop[3 * p] === red[0]) redPixels++;
      expect(redPixels / (crop.length / 3)).toBeGreaterThan(0.9); // the box, give or take a pixel at its edges
    });

    it('is left out while the profile’s anchors are not on screen', async () => {
      expect(await shinyOf([line('What will RED do?', 0.03, 0.733)], true)).toBeUndefined();
    });

    it('is the watch’s own box without a reading profile', async () => {
      expect(await shinyOf(onScreen, false)).toEqual(solidGrid(blue));
    });
  });
});
