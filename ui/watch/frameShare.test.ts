import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { FrameStamp, PictureSource, ScreenFrame, SourceFrame } from './captureClient';
import { FrameShare } from './frameShare';
import { boxPicture, fakeSurface, testPictureBytes, type FakeSurface, type Rgb } from './pictureFakes.testdata';
import { pictureBlob, swapPictureSurface } from './pictures';

const window5: PictureSource = { kind: 'screen', source: 'window:5', label: 'Game — Route 1' };
const whole = { x: 0, y: 0, w: 1, h: 1 };
const pixel = { width: 1, height: 1 };

let released = 0;

/** A frame of one colour, as the shell answers a window's picture: its pixels and its JPEG (and its stamp). */
function pixels(colour: Rgb, width = 4, height = 2, stamp?: FrameStamp): ScreenFrame {
  const rgba = new Uint8Array(width * height * 4);
  for (let p = 0; p < width * height; p++) rgba.set([...colour, 255], 4 * p);
  return {
    rgba,
    width,
    height,
    jpeg: { bytes: testPictureBytes(width, height, () => colour), type: 'image/jpeg' },
    ...(stamp ? { stamp } : {}),
    release: () => void released++,
  };
}

let surface: FakeSurface;
let restore: () => void;
beforeEach(() => {
  released = 0;
  surface = fakeSurface();
  restore = swapPictureSurface(surface);
});
afterEach(() => restore());

/**
 * Frame sharing whose grabs the test answers, and whose deferred sends it runs; the windows
 * whose slots are in `changed` count as changed since their stamp.
 */
function rig(answer: (n: number) => SourceFrame | Error = (n) => pixels([n, 0, 0]), changed = new Set<number>()) {
  const taken: string[] = [];
  const deferred: (() => void)[] = [];
  const frames = new FrameShare(
    async (source) => {
      taken.push(source.source);
      const frame = answer(taken.length);
      if (frame instanceof Error) throw frame;
      return frame;
    },
    (fn) => void deferred.push(fn),
    (stamp) => !changed.has(stamp.slot),
  );
  const send = () => deferred.splice(0).forEach((fn) => fn());
  const red = (source: PictureSource = window5) => frames.use(source, (frame) => frame.crop(whole, pixel)[0]);
  return { frames, taken, send, red };
}

describe('frame sharing', () => {
  it('gives consoles that ask before the grab is sent one frame, and a console that asks after it a newer one', async () => {
    const r = rig();
    const first = [r.red(), r.red(), r.red()];
    r.send();
    const late = r.red(); // the first grab is on its way: this one must not get its frame
    r.send();
    expect(await Promise.all(first)).toEqual([1, 1, 1]);
    expect(await late).toBe(2);
    expect(r.taken).toHaveLength(2);
    expect(released).toBe(2);
  });

  it('takes a frame for each window or display, and again for a saved label that differs', async () => {
    const r = rig();
    const asked = [
      r.red(),
      r.red({ ...window5, source: 'window:6' }),
      r.red({ ...window5, label: 'Game — Route 2' }),
      r.red({ kind: 'obs', source: 'window:5', label: null }),
    ];
    r.send();
    expect(await Promise.all(asked)).toEqual([1, 2, 3, 4]);
  });

  it('cuts a window’s frame from its own pixels, and makes its JPEG a picture only when asked, once for all', async () => {
    const r = rig(() => pixels([200, 10, 20]));
    const asked = [
      r.frames.use(window5, (frame) => [frame.picture, frame.picture, frame.original]),
      r.frames.use(window5, (frame) => [frame.picture, frame.crop(whole, pixel)[0]]),
    ];
    r.send();
    const [[picture, again, original], [shared, red]] = await Promise.all(asked);
    expect(again).toBe(picture);
    expect(shared).toBe(picture);
    expect(pictureBlob(picture as string)).toEqual({
      type: 'image/jpeg',
      bytes: testPictureBytes(4, 2, () => [200, 10, 20]),
    });
    expect(original).toEqual({ type: 'image/jpeg', bytes: testPictureBytes(4, 2, () => [200, 10, 20]) });
    expect(red).toBe(200);
    expect(surface.decoded).toBe(0);
    expect(released).toBe(1); // once every console has cut it
  });

  it('decodes an OBS picture once for every console that shares it, and gives it back', async () => {
    const picture = boxPicture([30, 60, 90]);
    const r = rig(() => ({ picture }));
    const obs: PictureSource = { kind: 'obs', source: 'Game capture', label: null };
    const asked = [r.frames.use(obs, (f) => f.picture), r.frames.use(obs, (f) => f.crop(whole, pixel)[2])];
    r.send();
    expect(await Promise.all(asked)).toEqual([picture, 90]);
    expect([surface.decoded, surface.closed]).toEqual([1, 1]);
  });

  it('fails every console of a failed grab, and one console’s failure only its own', async () => {
    const r = rig((n) => (n === 1 ? new Error("That window isn't open.") : pixels([7, 0, 0])));
    const failed = [r.red(), r.red()];
    r.send();
    for (const asked of failed) await expect(asked).rejects.toThrow("That window isn't open.");
    const broken = r.frames.use(window5, () => {
      throw new Error('bad crop');
    });
    const fine = r.red();
    r.send();
    await expect(broken).rejects.toThrow('bad crop');
    expect(await fine).toBe(7);
  });

  describe('a window X reports unchanged', () => {
    /** Stamped frames of window 5 (slot 1), each of a new colour. */
    const stamped = (n: number) => pixels([n, 0, 0], 4, 2, { slot: 1, count: n });
    const box = { x: 0.25, y: 0, w: 0.5, h: 1 };

    it('is served its kept frame, the very crops of it, until it changes: then a new one, the old given back', async () => {
      const changed = new Set<number>();
      const r = rig(stamped, changed);
      const cut = () => r.frames.use(window5, (frame) => frame.crop(box, pixel));
      const first = [cut(), cut()];
      r.send();
      const [a, b] = await Promise.all(first);
      expect(b).toBe(a); // one crop for the consoles that share the frame
      const again = cut();
      r.send();
      expect(await again).toBe(a);
      expect(r.taken).toHaveLength(1);
      expect(released).toBe(0); // kept

      changed.add(1);
      const after = cut();
      r.send();
      expect(Array.from(await after)).toEqual([2, 0, 0]);
      expect(r.taken).toHaveLength(2);
      expect(released).toBe(1);
    });

    it('keeps no frame the shell could not stamp, nor one whose grab failed, nor one of a source no longer watched', async () => {
      const answers: (SourceFrame | Error)[] = [
        pixels([1, 0, 0]),
        pixels([2, 0, 0]),
        stamped(3),
        new Error("That window isn't open."),
        stamped(5),
        stamped(6),
      ];
      const changed = new Set<number>();
      const r = rig((n) => answers[n - 1], changed);
      for (const expected of [1, 2, 3]) {
        const red = r.red();
        r.send();
        expect(await red).toBe(expected);
      }
      expect(released).toBe(2); // the unstamped ones at once
      changed.add(1);
      const failed = r.red();
      r.send();
      await expect(failed).rejects.toThrow("That window isn't open.");
      expect(released).toBe(3); // the kept one dropped with the failure
      changed.delete(1);
      const red = r.red();
      r.send();
      expect(await red).toBe(5);
      r.frames.keepOnly([{ ...window5, source: 'window:6' }]);
      expect(released).toBe(4);
      const next = r.red();
      r.send();
      expect(await next).toBe(6);
    });
  });
});
