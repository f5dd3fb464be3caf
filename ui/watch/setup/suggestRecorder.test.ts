import { afterEach, describe, expect, it, vi } from 'vitest';
import { sceneGrid, textBox, type SceneFeature } from '../regions/suggestScene.testdata';
import { suggestGrid } from '../regions/suggestBox';
import { BoxRecorder, boxRecorderTexts, type CutPicture } from './suggestRecorder';
import { decodeReference, regionGrid, type Box } from '../../model/watchSettings';

/**
 * A recorder over a synthetic source: the picture at time t is "frame:t"; cutting the whole
 * picture gives the scene's grid at t, cutting a box gives a region picture filled with `regionFill(t)`.
 */
function makeRecorder(features: SceneFeature[], regionFill: (t: number) => number = () => 0) {
  let now = 0;
  let failing = false;
  const timeOf = (picture: string) => Number(picture.slice('frame:'.length));
  const grab = async () => {
    if (failing) throw new Error('window gone');
    return `frame:${now}`;
  };
  const cut: CutPicture = async (picture, box: Box, size) => {
    if (size.width === suggestGrid.width) return sceneGrid(timeOf(picture), features);
    expect(box.w).toBeLessThan(1);
    return new Uint8Array(regionGrid.bytes).fill(regionFill(timeOf(picture)));
  };
  const recorder = new BoxRecorder(grab, cut, () => now, false);
  return {
    recorder,
    at: (t: number) => {
      now = t;
    },
    fail: (on: boolean) => {
      failing = on;
    },
    /** Takes a frame every 250 ms from `from` to `to`, marking at the given times. */
    async record(from: number, to: number, marks: number[] = []) {
      for (let t = from; t <= to; t += 250) {
        now = t;
        await recorder.frame();
        if (marks.includes(t)) recorder.mark();
      }
    },
  };
}

describe('box recorder', () => {
  it('marks the frame on screen, refusing a mark before any frame or within 2 s of the last', async () => {
    const { recorder, at } = makeRecorder([]);
    const heard = vi.fn();
    recorder.onChange(heard);
    recorder.start();
    expect(recorder.mark()).toBe(false);
    await recorder.frame();
    at(100);
    expect(recorder.mark()).toBe(true);
    at(2099);
    expect(recorder.mark()).toBe(false);
    at(2100);
    expect(recorder.mark()).toBe(true);
    expect(recorder.marks).toBe(2);
    expect(recorder.marked.map((m) => [m.at, m.pressed])).toEqual([
      [0, 100],
      [0, 2100],
    ]);
    expect(heard).toHaveBeenCalledTimes(2);
  });

  it('shows a problem while no picture comes, and clears it at the next good one', async () => {
    const { recorder, fail, record } = makeRecorder([]);
    const heard = vi.fn();
    const stopHearing = recorder.onChange(heard);
    recorder.start();
    fail(true);
    await record(0, 500);
    expect(recorder.problem).toBe(boxRecorderTexts.noPicture);
    expect(recorder.frames).toHaveLength(0);
    expect(heard).toHaveBeenCalledTimes(1);
    fail(false);
    await record(750, 750);
    expect(recorder.problem).toBeNull();
    expect(heard).toHaveBeenCalledTimes(2);
    stopHearing();
    recorder.stop();
    await record(1000, 1000);
    expect(recorder.frames).toHaveLength(1);
    expect(heard).toHaveBeenCalledTimes(2);
  });

  it('keeps the last 960 frames but still replays older marks, and averages the marked crops', async () => {
    const encounters = [10_000, 130_000, 250_000];
    const fills = new Map([
      [11_000, 10],
      [131_000, 20],
      [251_000, 32],
    ]);
    const { recorder, record } = makeRecorder([textBox(encounters)], (t) => fills.get(t) ?? 99);
    recorder.start();
    await record(0, 259_750, [11_000, 131_000, 251_000]);
    expect(recorder.frames).toHaveLength(960);
    expect(recorder.frames[0].at).toBe(20_000);
    const result = await recorder.result(null);
    expect(result).toMatchObject({ box: { x: 2 / 96, y: 40 / 54, w: 92 / 96, h: 12 / 54 }, picture: 'frame:251000' });
    if (!('reference' in result)) throw new Error('no box');
    expect(decodeReference(result.reference)).toEqual(new Uint8Array(regionGrid.bytes).fill(21));
  });

  it('answers a problem when nothing is found or the marked pictures cannot be cut', async () => {
    const encounters = [10_000, 25_000, 40_000];
    const two = makeRecorder([textBox(encounters)]);
    two.recorder.start();
    await two.record(0, 30_000, [11_000, 26_000]);
    expect(await two.recorder.result(null)).toEqual({ problem: boxRecorderTexts.notFound });

    // Encounters 4 s apart with the battle shown for 2 s: the advice is about the pace.
    const quick = makeRecorder([{ ...textBox([]), showings: [4000, 8000, 12_000, 16_000].map((t) => [t, t + 2000]) }]);
    quick.recorder.start();
    await quick.record(0, 16_500, [8500, 12_500, 16_500]);
    expect(await quick.recorder.result(null)).toEqual({ problem: boxRecorderTexts.tooClose });

    const three = makeRecorder([textBox(encounters)], () => {
      throw new Error('cannot decode');
    });
    three.recorder.start();
    await three.record(0, 45_000, [11_000, 26_000, 41_000]);
    expect(await three.recorder.result(null)).toEqual({ problem: boxRecorderTexts.unreadable });
  });
});

describe('recording loop', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('takes a frame every 250 ms on the shared scheduler, with one loop however often it starts', async () => {
    vi.useFakeTimers({ now: 0 });
    const grab = vi.fn(async () => 'frame:0');
    const recorder = new BoxRecorder(
      grab,
      async () => new Uint8Array(suggestGrid.bytes),
      () => Date.now(),
    );
    recorder.start();
    await vi.advanceTimersByTimeAsync(1000);
    expect(grab).toHaveBeenCalledTimes(5);
    recorder.stop();
    recorder.start();
    recorder.start();
    await vi.advanceTimersByTimeAsync(1000);
    expect(grab).toHaveBeenCalledTimes(9);
    recorder.stop();
    await vi.advanceTimersByTimeAsync(1000);
    expect(grab).toHaveBeenCalledTimes(9);
    expect(recorder.frames.map((f) => f.at)).toEqual([0, 250, 500, 750, 1000, 1250, 1500, 1750, 2000]);
  });
});
