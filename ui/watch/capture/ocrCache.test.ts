import { describe, expect, it } from 'vitest';
import { OcrCache, shouldReread, type OcrCacheEntry } from './ocrCache';
import { fakeSurface, testPicture } from './pictureFakes.testdata';
import { swapPictureSurface, type PictureBlob } from './pictures';
import type { OcrLine } from '../text/textMatch';

const line = (text: string): OcrLine => ({ text, box: { x: 0, y: 0, w: 1, h: 0.1 }, confidence: 1 });

/** A cache over a recogniser whose readings the test finishes by hand. */
function rig() {
  let now = 0;
  const readings: { picture: string | PictureBlob; finish: (lines: OcrLine[]) => void; fail: (e: unknown) => void }[] =
    [];
  const cache = new OcrCache(
    (picture) =>
      new Promise((finish, fail) => {
        readings.push({ picture, finish, fail });
      }),
    () => now,
  );
  const still = new Uint8Array(16 * 9 * 3).fill(100);
  const moved = new Uint8Array(16 * 9 * 3).fill(110); // 10/255 apart: well over 1%
  return {
    cache,
    readings,
    at: (ms: number) => (now = ms),
    look: (signature = still, picture = 'p') => cache.linesFor('c1', picture, () => signature),
    still,
    moved,
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('the OCR cache', () => {
  it('reads in the background, one reading behind, at most every 250 ms, and again when 750 ms old', async () => {
    const r = rig();
    expect(r.look()).toBeNull();
    expect(r.readings).toHaveLength(1);
    r.at(100);
    expect(r.look()).toBeNull();
    expect(r.readings).toHaveLength(1);
    r.at(150);
    const first = [line('Wild PIDGEY appeared!')];
    r.readings[0].finish(first);
    await settle();
    r.at(250);
    expect(r.look()).toBe(first); // the very list, not a copy
    for (const ms of [500, 750]) {
      r.at(ms);
      expect(r.look()).toBe(first);
    }
    expect(r.readings).toHaveLength(1);
    r.at(1000); // 850 ms after the reading finished
    expect(r.look()).toBe(first);
    expect(r.readings).toHaveLength(2);
    r.at(1300);
    expect(r.look()).toBe(first); // still in flight: nothing new starts
    expect(r.readings).toHaveLength(2);
  });

  it('reads again at the next check when the picture changed by 1% or more', async () => {
    const r = rig();
    r.look();
    r.readings[0].finish([line('a')]);
    await settle();
    r.at(250);
    r.look(r.still);
    expect(r.readings).toHaveLength(1);
    r.at(500);
    r.look(r.moved, 'q');
    expect(r.readings.map((x) => x.picture)).toEqual(['p', 'q']);
  });

  it('reports a failed reading on every call until a later reading succeeds', async () => {
    const r = rig();
    r.look();
    r.readings[0].fail(new Error('Reading the screen failed: no tessdata'));
    await settle();
    for (const ms of [100, 250]) {
      r.at(ms);
      expect(() => r.look()).toThrow('no tessdata');
    }
    expect(r.readings).toHaveLength(2); // no lines yet: read at every check
    r.readings[1].finish([line('back')]);
    await settle();
    r.at(500);
    expect(r.look()).toEqual([line('back')]);
  });

  it('drops a reading that lands after the console was forgotten', async () => {
    const r = rig();
    r.look();
    r.cache.forget('c1');
    r.readings[0].finish([line('from the old source')]);
    await settle();
    r.at(300);
    expect(r.look()).toBeNull();
    expect(r.readings).toHaveLength(2);
  });

  it('cuts the signature from the picture itself', async () => {
    const restore = swapPictureSurface(fakeSurface());
    try {
      const cache = new OcrCache(
        async () => [line('x')],
        () => 0,
      );
      expect(
        await cache.ocrLinesFor(
          'c1',
          testPicture(32, 18, () => [9, 9, 9]),
        ),
      ).toBeNull();
      await settle();
      expect(cache.entry('c1')!.signature).toEqual(new Uint8Array(16 * 9 * 3).fill(9));
    } finally {
      restore();
    }
  });
});

describe('the re-read rule', () => {
  const entry = (lines: OcrLine[] | null, at: number): OcrCacheEntry => ({
    lines,
    signature: null,
    at,
    checked: 0,
    busy: false,
    error: null,
  });
  it.each([
    ['no lines yet', entry(null, 1000), 1000, 0, true],
    ['unchanged and fresh', entry([], 1000), 1749, 0.0099, false],
    ['changed by 1%', entry([], 1000), 1001, 0.01, true],
    ['750 ms old', entry([], 1000), 1750, 0, true],
  ])('%s', (_, e, now, change, expected) => {
    expect(shouldReread(e, now, change)).toBe(expected);
  });
});
