// The auto counter takes a screen frame's pixels from the shell and makes one JPEG of them per
// frame, shared by every console that watches the source; the page used to make a JPEG for every
// console. References were, and still are, cut from such JPEG pictures (the setup screens keep
// them). On recorded game frames (fixtures/frames, made by fixtures/record-frames.py, their JPEGs by
// libjpeg-turbo at the page canvas's settings) the grabber's region differences stay within 0.01 of the
// old path's. Cut from the frames' own pixels instead, boxes of text and sharp edges moved by up to
// 0.017, which is why the JPEG stays. Crops are scaled bilinearly here, as the page's canvas does.
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Input } from '../hunts/consoles';
import { PictureKeeper, type FramePixels, type SourceFrame } from './captureClient';
import { makeFrameGrabber, type Grids } from './captureGrabber';
import { FrameShare } from './frameShare';
import { OcrCache } from './ocrCache';
import { testPicture } from './pictureFakes.testdata';
import { cropPicture, swapPictureSurface, type CropSize, type PictureSurface } from './pictures';
import { pictureDifference } from './regionMatching';
import type { Box, WatchRegion } from './watchSettings';

const folder = new URL('./fixtures/frames/', import.meta.url);
const sizes = JSON.parse(readFileSync(new URL('frames.json', folder), 'utf8')) as Record<string, [number, number]>;

interface Recorded {
  width: number;
  height: number;
  /** RGB as the shell's frame gives it. */
  raw: Uint8Array;
  /** RGB of the same frame through the page's JPEG, decoded. */
  jpeg: Uint8Array;
}

function recorded(name: string): Recorded {
  const [width, height] = sizes[name];
  const read = (kind: string) => new Uint8Array(gunzipSync(readFileSync(new URL(`${name}.${kind}.rgb.gz`, folder))));
  return { width, height, raw: read('raw'), jpeg: read('jpeg') };
}

/** Bilinear crop of an RGB picture: each crop pixel samples the source at its centre. */
function bilinearCrop(rgb: ArrayLike<number>, width: number, height: number, box: Box, size: CropSize): Uint8Array {
  const out = new Uint8Array(size.width * size.height * 3);
  const at = (x: number, y: number, c: number) =>
    rgb[3 * (Math.min(height - 1, Math.max(0, y)) * width + Math.min(width - 1, Math.max(0, x))) + c];
  for (let j = 0; j < size.height; j++) {
    const sy = (box.y + ((j + 0.5) / size.height) * box.h) * height - 0.5;
    const y0 = Math.floor(sy);
    const fy = sy - y0;
    for (let i = 0; i < size.width; i++) {
      const sx = (box.x + ((i + 0.5) / size.width) * box.w) * width - 0.5;
      const x0 = Math.floor(sx);
      const fx = sx - x0;
      for (let c = 0; c < 3; c++) {
        const top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
        const bottom = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
        out[3 * (j * size.width + i) + c] = Math.round(top * (1 - fy) + bottom * fy);
      }
    }
  }
  return out;
}

/**
 * A surface that makes a recorded frame's JPEG as the page's codec did, and cuts test pictures (RGB
 * in the test format) bilinearly.
 */
function recordingSurface(frames: ReadonlyMap<Uint8ClampedArray, Recorded>): PictureSurface {
  return {
    encodeJpeg(pixels) {
      const frame = frames.get(pixels);
      if (!frame) throw new Error('not a recorded frame');
      return jpegPicture(frame);
    },
    async decode(_picture, blob) {
      const b = blob().bytes;
      const width = b[4] | (b[5] << 8);
      const height = b[6] | (b[7] << 8);
      const rgb = b.subarray(8);
      return { width, height, crop: (box, size) => bilinearCrop(rgb, width, height, box, size), close: () => {} };
    },
  };
}

/** The frame's JPEG picture as the page kept it (in the test picture format). */
const jpegPicture = (r: Recorded) =>
  testPicture(r.width, r.height, (x, y) => {
    const i = 3 * (y * r.width + x);
    return [r.jpeg[i], r.jpeg[i + 1], r.jpeg[i + 2]];
  });

function framePixels(r: Recorded): FramePixels {
  const pixels = new Uint8ClampedArray(r.width * r.height * 4);
  for (let p = 0; p < r.width * r.height; p++) pixels.set([...r.raw.subarray(3 * p, 3 * p + 3), 255], 4 * p);
  return { pixels, width: r.width, height: r.height };
}

// Boxes a hunter would draw on these screens: the foe's name box, its picture, a spot of it, the
// text box, the first text line, and a thin strip across the border of the text box.
const boxes: Record<string, Box> = {
  name: { x: 0.04, y: 0.09, w: 0.43, h: 0.15 },
  sprite: { x: 0.574, y: 0.15, w: 0.295, h: 0.35 },
  spot: { x: 0.64, y: 0.2, w: 0.1, h: 0.08 },
  textBox: { x: 0.005, y: 0.69, w: 0.99, h: 0.305 },
  line: { x: 0.03, y: 0.72, w: 0.6, h: 0.1 },
  border: { x: 0.2, y: 0.66, w: 0.3, h: 0.06 },
};
const regions: WatchRegion[] = Object.entries(boxes).map(([id, box]) => ({
  id,
  name: id,
  box,
  reference: '',
  enabled: true,
  countsFor: null,
}));

const console_: Input = {
  id: 'c1',
  name: 'Switch',
  huntId: 'h1',
  hotkey: null,
  auto: { kind: 'screen', source: 'window:5', label: 'Game', regions, shiny: null, text: null, threshold: 0.1, cooldownMs: 3000, paused: false },
};

/** The console's crops, through the frame grabber, of a frame the shell answered. */
async function grids(frame: SourceFrame): Promise<Grids> {
  const grab = makeFrameGrabber(undefined, undefined, {
    frames: new FrameShare(async () => frame, (fn) => fn()),
    keeper: new PictureKeeper(),
    ocr: new OcrCache(async () => []),
    read: async () => [],
  });
  return (await grab(console_)) as Grids;
}

const names = Object.keys(sizes);
const frames = new Map(names.map((name) => [name, recorded(name)]));
const shellFrames = new Map(names.map((name) => [name, framePixels(frames.get(name)!)]));

let restore: () => void;
beforeEach(() => {
  restore = swapPictureSurface(recordingSurface(new Map(names.map((name) => [shellFrames.get(name)!.pixels, frames.get(name)!]))));
});
afterEach(() => restore());

describe('crops of a shared screen frame', () => {
  it('give region differences within 0.01 of the old path’s, against references cut from JPEG pictures', async () => {
    const crops = new Map<string, { today: Grids; now: Grids }>();
    for (const name of names) {
      // The old path: the frame's JPEG picture, decoded for the console. Now: the frame as the shell answers it.
      crops.set(name, { today: await grids({ picture: jpegPicture(frames.get(name)!) }), now: await grids(shellFrames.get(name)!) });
    }
    for (const referenceName of names) {
      const referencePicture = jpegPicture(frames.get(referenceName)!);
      for (const [id, box] of Object.entries(boxes)) {
        const reference = await cropPicture(referencePicture, box);
        for (const name of names) {
          const { today, now } = crops.get(name)!;
          const gap = Math.abs(pictureDifference(now.get(id)!, reference) - pictureDifference(today.get(id)!, reference));
          expect(gap, `${id} of ${name} against the reference of ${referenceName}`).toBeLessThanOrEqual(0.01);
        }
      }
    }
  });
});
