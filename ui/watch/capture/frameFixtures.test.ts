// Crops are cut in plain script from a frame's JPEG pixels, where the page used to draw each box
// of a decoded JPEG onto a small canvas. References were cut that way, and still are of pictures
// the setup screens keep, so the script must cut what the canvas cut: on recorded game frames
// (fixtures/frames, made by fixtures/record-frames.py), each box as the web view's canvas scaled
// it (canvas-crops.json.gz, recorded in the real web view by fixtures/record-canvas-crops.py).
// The JPEG stays because references are cut from JPEG pictures: cut from a frame's own pixels, a
// box of text or of sharp edges drifted by up to 0.017 from its reference.
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import type { Input } from '../../model/consoles';
import { PictureKeeper, type ScreenFrame } from './captureClient';
import { makeFrameGrabber } from './captureGrabber';
import { FrameShare } from './frameShare';
import { OcrCache } from './ocrCache';
import { cropPixels, type CropSize } from './pictures';
import { pictureDifference, type Grids } from '../regions/regionMatching';
import type { Box, WatchRegion } from '../../model/watchSettings';

const folder = new URL('../fixtures/frames/', import.meta.url);
const sizes = JSON.parse(readFileSync(new URL('frames.json', folder), 'utf8')) as Record<string, [number, number]>;
type Recorded = Record<string, [[number, number, number, number], [number, number], string]>;
const canvasCrops = JSON.parse(
  gunzipSync(readFileSync(new URL('canvas-crops.json.gz', folder))).toString('utf8'),
) as Record<string, Recorded>;

/** A recorded frame as the shell hands it over: its JPEG's pixels, RGBA. */
function screenFrame(name: string): ScreenFrame {
  const [width, height] = sizes[name];
  const rgb = new Uint8Array(gunzipSync(readFileSync(new URL(`${name}.jpeg.rgb.gz`, folder))));
  const rgba = new Uint8Array(width * height * 4);
  for (let p = 0; p < width * height; p++) rgba.set([rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2], 255], 4 * p);
  return { rgba, width, height, jpeg: { bytes: new Uint8Array(), type: 'image/jpeg' }, release: () => {} };
}

const boxOf = ([x, y, w, h]: number[]): Box => ({ x, y, w, h });
const sizeOf = ([width, height]: number[]): CropSize => ({ width, height });
const bytesOf = (base64: string) => Uint8Array.from(Buffer.from(base64, 'base64'));

describe('crops cut in plain script', () => {
  it('are the crops the canvas cut, to one level of a channel, whatever the box', () => {
    for (const [name, boxes] of Object.entries(canvasCrops)) {
      const frame = screenFrame(name);
      for (const [boxName, [box, size, canvas]] of Object.entries(boxes)) {
        const crop = cropPixels(frame, boxOf(box), sizeOf(size));
        const expected = bytesOf(canvas);
        expect(crop.length, `${boxName} of ${name}`).toBe(expected.length);
        let worst = 0;
        for (let i = 0; i < crop.length; i++) worst = Math.max(worst, Math.abs(crop[i] - expected[i]));
        expect(worst, `${boxName} of ${name}`).toBeLessThanOrEqual(1);
      }
    }
  });

  it('give the frame grabber’s region crops, matching references cut by the canvas as before', async () => {
    const hunterBoxes = ['name', 'sprite', 'spot', 'textBox', 'line', 'border'];
    for (const [name, boxes] of Object.entries(canvasCrops)) {
      const regions: WatchRegion[] = hunterBoxes.map((id) => ({
        id,
        name: id,
        box: boxOf(boxes[id][0]),
        reference: '',
        enabled: true,
        countsFor: null,
      }));
      const input: Input = {
        id: 'c1',
        name: 'Switch',
        huntId: 'h1',
        hotkey: null,
        auto: {
          kind: 'screen',
          source: 'window:5',
          label: 'Game',
          regions,
          shiny: null,
          text: null,
          threshold: 0.1,
          cooldownMs: 3000,
          paused: false,
        },
      };
      const grab = makeFrameGrabber(undefined, undefined, {
        frames: new FrameShare(
          async () => screenFrame(name),
          (fn) => fn(),
        ),
        keeper: new PictureKeeper(),
        ocr: new OcrCache(async () => []),
        read: async () => [],
      });
      const grids = (await grab(input)) as Grids;
      for (const id of hunterBoxes)
        expect(pictureDifference(grids.get(id)!, bytesOf(boxes[id][2])), `${id} of ${name}`).toBeLessThan(0.001);
    }
  });
});
