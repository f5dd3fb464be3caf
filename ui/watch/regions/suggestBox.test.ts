import { describe, expect, it } from 'vitest';
import { marksAt, recordScene, textBox, type SceneFeature } from './suggestScene.testdata';
import {
  averageGrids,
  cropGrid,
  encountersTooClose,
  findBoxOnce,
  maxSumRectangle,
  replayCounts,
  suggestBox,
  suggestGrid,
  type GridFrame,
} from './suggestBox';
import type { Box } from '../../model/watchSettings';
import { boxesOverlap } from './regionMatching';

const encounters = [10_000, 25_000, 40_000];
const markTimes = encounters.map((t) => t + 1000);
const textBoxAnswer: Box = { x: 2 / 96, y: 40 / 54, w: 92 / 96, h: 12 / 54 };

/** The finder's inputs for one recording: lead-up frames, after-frames per mark. */
function finderInputs(frames: GridFrame[], marks: GridFrame[]) {
  const others = frames.filter((f) => marks.some((m) => f.at >= m.at - 8000 && f.at <= m.at - 1500)).map((f) => f.grid);
  const after = marks.map((m) => frames.filter((f) => f.at > m.at && f.at <= m.at + 1500).map((f) => f.grid));
  return { marked: marks.map((m) => m.grid), others, after };
}

describe('suggesting a box', () => {
  it('finds the battle text box on the first attempt over a moving background', () => {
    const frames = recordScene(0, 50_000, [textBox(encounters)]);
    const marks = marksAt(frames, markTimes);
    const { marked, others, after } = finderInputs(frames, marks);
    expect(findBoxOnce(marked, others, null, after, new Set())).toEqual(textBoxAnswer);
    expect(replayCounts(frames, marks, textBoxAnswer)).toBe(true);
    expect(suggestBox(frames, marks, null)).toEqual(textBoxAnswer);
  });

  it('keeps only what changes at the encounters on a still background', () => {
    const frames = recordScene(0, 50_000, [textBox(encounters)], 7, true);
    expect(suggestBox(frames, marksAt(frames, markTimes), null)).toEqual(textBoxAnswer);
    // With nothing that comes and goes there is no box.
    const still = recordScene(0, 50_000, [], 7, true);
    expect(suggestBox(still, marksAt(still, markTimes), null)).toBeNull();
  });

  it('takes the upper middle difference of an even number of other frames', () => {
    // Half the other frames show the box too: the upper median still finds them different enough.
    const frames = recordScene(0, 50_000, [textBox(encounters)]);
    const grey = new Uint8Array(suggestGrid.bytes).fill(128);
    const others = [...marksAt(frames, [10_500, 25_500, 40_500]).map((f) => f.grid), grey, grey, grey];
    const marked = marksAt(frames, markTimes).map((m) => m.grid);
    expect(findBoxOnce(marked, others, null, [], new Set())).toEqual(textBoxAnswer);
  });

  it('needs three marks and enough frames to compare them with', () => {
    const frames = recordScene(0, 50_000, [textBox(encounters)]);
    expect(suggestBox(frames, marksAt(frames, markTimes.slice(0, 2)), null)).toBeNull();
    // A recording with only the marks and two frames between: too few other frames.
    const sparse = frames.filter((f) => markTimes.includes(f.at) || f.at === 30_000 || f.at === 31_000);
    expect(suggestBox(sparse, marksAt(frames, markTimes), null)).toBeNull();
  });

  it('refuses a box that also shows without an encounter and tries the next best', () => {
    // A bigger decoy that lights at every encounter and once more afterwards.
    const decoy: SceneFeature = {
      columns: [2, 93],
      rows: [2, 25],
      showings: [...encounters.map((t): [number, number] => [t, t + 3000]), [46_000, 48_000]],
      colour: () => [200, 30, 30],
    };
    const frames = recordScene(0, 50_000, [textBox(encounters), decoy]);
    const marks = marksAt(frames, markTimes);
    const { marked, others, after } = finderInputs(frames, marks);
    const first = findBoxOnce(marked, others, null, after, new Set())!;
    expect(first).toEqual({ x: 2 / 96, y: 2 / 54, w: 92 / 96, h: 24 / 54 });
    expect(replayCounts(frames, marks, first)).toBe(false);
    expect(suggestBox(frames, marks, null)).toEqual(textBoxAnswer);
  });

  // A shiny box drawn by hand on a 1280 × 720 picture, and the answer beside it: never reaching
  // into it, by the watch setup's own check, however little the shiny box reaches into the text box.
  const px = { x: 1 / 1280, y: 1 / 720 };
  it.each([
    ['over its middle, on cell edges', { x: 40 / 96, y: 0.7, w: 20 / 96, h: 0.3 }, { x: 2 / 96, w: 38 / 96 }],
    ['2 px into its top', { x: 0.3, y: 0.4, w: 0.4, h: 40 / 54 - 0.4 + 2 * px.y }, { y: 41 / 54, h: 11 / 54 }],
    ['2 px into its left end', { x: 0, y: 0.5, w: 2 / 96 + 2 * px.x, h: 0.5 }, { x: 3 / 96, w: 91 / 96 }],
    ['touching its top', { x: 0.3, y: 0.4, w: 0.4, h: 40 / 54 - 0.4 }, {}],
    ['on its right half, from the middle of the picture', { x: 0.5, y: 0.6, w: 0.5, h: 0.4 }, { w: 46 / 96 }],
  ])('keeps the answer off a shiny box %s', (_, shiny, change) => {
    const frames = recordScene(0, 50_000, [textBox(encounters)]);
    const box = suggestBox(frames, marksAt(frames, markTimes), shiny)!;
    expect(box).toEqual({ ...textBoxAnswer, ...change });
    expect(boxesOverlap(box, shiny)).toBe(false);
  });

  it('does not widen a best rectangle that is too narrow', () => {
    const slim: SceneFeature = { columns: [10, 12], rows: [30, 45], showings: encounters.map((t) => [t, t + 3000]) };
    const frames = recordScene(0, 50_000, [slim]);
    expect(suggestBox(frames, marksAt(frames, markTimes), null)).toBeNull();
  });

  it.each([
    // pace, how long the battle text shows, when the user counts after it appears
    [4000, 1500, 500],
    [5000, 2000, 250],
    [5000, 2000, 1000],
    [5000, 2000, 1250],
    [6000, 3000, 250],
    [6000, 3000, 1000],
  ])(
    'finds the box at a hunter’s pace: encounters %i ms apart, shown %i ms, counted %i ms in',
    (pace, shown, counted) => {
      // The recording begins before an encounter the user does not count yet; each lead-up then
      // holds the encounter before, and the box is gone a second after some counts.
      const counting = [8000, 8000 + pace, 8000 + 2 * pace];
      const box: SceneFeature = { ...textBox([]), showings: [8000 - pace, ...counting].map((t) => [t, t + shown]) };
      for (const start of [0, 2000]) {
        const frames = recordScene(start, counting[2] + counted, [box]);
        expect(
          suggestBox(
            frames,
            marksAt(
              frames,
              counting.map((t) => t + counted),
            ),
            null,
          ),
        ).toEqual(textBoxAnswer);
      }
    },
  );

  it('tells encounters too close together for the detector from a recording with nothing to find', () => {
    // Encounters 4 s apart, the battle shown for 2 s: the box never looks gone for 2 s between two.
    const counting = [8000, 12_000, 16_000];
    const quick: SceneFeature = { ...textBox([]), showings: [4000, ...counting].map((t) => [t, t + 2000]) };
    const frames = recordScene(0, 16_500, [quick]);
    const marks = marksAt(
      frames,
      counting.map((t) => t + 500),
    );
    expect(suggestBox(frames, marks, null)).toBeNull();
    expect(encountersTooClose(frames, marks, null)).toBe(true);
    // With nothing that comes and goes, or too few marks, the pace is not what failed.
    const still = recordScene(0, 50_000, [], 7, true);
    expect(encountersTooClose(still, marksAt(still, markTimes), null)).toBe(false);
    expect(encountersTooClose(frames, marks.slice(0, 2), null)).toBe(false);
  });

  it('gives up when nothing stays on screen after the count', () => {
    // The box vanishes right after each mark: it does not show for a moment after the count.
    const brief: SceneFeature = { ...textBox([]), showings: markTimes.map((t) => [t - 1000, t + 250]) };
    const frames = recordScene(0, 50_000, [brief]);
    expect(suggestBox(frames, marksAt(frames, markTimes), null)).toBeNull();
  });
});

describe('replaying the recording', () => {
  const frames = recordScene(0, 50_000, [textBox(encounters)]);

  it('accepts only counts near their own marks', () => {
    // Marks 2.5 s after each showing begins: the counts, at the showings' starts, are still in time.
    expect(
      replayCounts(
        frames,
        marksAt(
          frames,
          encounters.map((t) => t + 2500),
        ),
        textBoxAnswer,
      ),
    ).toBe(true);
    // A mark 4.25 s after the showing began is too late for the count.
    const late = marksAt(frames, [11_000, 26_000, 40_000]).map((m, i) => (i === 2 ? { ...m, at: 44_250 } : m));
    expect(replayCounts(frames, late, textBoxAnswer)).toBe(false);
    expect(replayCounts(frames, [], textBoxAnswer)).toBe(false);
  });

  it('does not count a showing already on screen when the recording starts', () => {
    // The recording starts inside the first showing, far from every mark.
    const started = recordScene(11_500, 50_000, [textBox(encounters)]);
    expect(replayCounts(started, marksAt(started, [26_000, 41_000]), textBoxAnswer)).toBe(true);
  });

  it('pairs each count with its own mark', () => {
    // Two marks 2 s apart on one showing, and an unmarked showing later: both marks lie near the
    // first count, but the second count belongs to no mark.
    const twice: SceneFeature = {
      ...textBox([]),
      showings: [
        [10_000, 14_000],
        [40_000, 43_000],
      ],
    };
    const recording = recordScene(0, 50_000, [twice]);
    expect(replayCounts(recording, marksAt(recording, [11_000, 13_000]), textBoxAnswer)).toBe(false);
  });

  it('ends a showing at a gap in the recording longer than 4 s', () => {
    // The box stays up for 20 s; frames stop for 5 s in the middle, so it counts again afterwards.
    const long: SceneFeature = { ...textBox([]), showings: [[10_000, 30_000]] };
    const all = recordScene(0, 40_000, [long]);
    const gapped = all.filter((f) => f.at < 15_000 || f.at > 20_000);
    const marks = marksAt(all, [11_000, 20_250]);
    expect(replayCounts(gapped, marks, textBoxAnswer)).toBe(true);
    expect(replayCounts(all, marks, textBoxAnswer)).toBe(false);
  });
});

describe('grid helpers', () => {
  const grid = new Uint8Array(suggestGrid.bytes).map((_, i) => Math.floor(i / 3) % 251);

  it('crops whole cells, rounding the edges to the nearest cell and keeping at least one', () => {
    const cellAt = (crop: Uint8Array, k: number) => crop[k * 3];
    const crop = cropGrid(grid, { x: 2 / 96, y: 40 / 54, w: 3 / 96, h: 2 / 54 });
    expect(crop).toHaveLength(3 * 2 * 3);
    expect(cellAt(crop, 0)).toBe((40 * 96 + 2) % 251);
    expect(cellAt(crop, 3)).toBe((41 * 96 + 2) % 251);
    // 1.5 cells rounds up to 2; a sliver still gives one cell.
    expect(cellAt(cropGrid(grid, { x: 1.5 / 96, y: 0, w: 0.01, h: 0.01 }), 0)).toBe(2);
    expect(cropGrid(grid, { x: 0.5, y: 0.5, w: 0.001, h: 0.001 })).toHaveLength(3);
    expect(cropGrid(grid, { x: 0, y: 0, w: 1, h: 1 })).toEqual(grid);
  });

  it('averages byte by byte, halves rounding upwards', () => {
    expect([...averageGrids([new Uint8Array([1, 2, 10]), new Uint8Array([2, 2, 13])])]).toEqual([2, 2, 12]);
    expect([...averageGrids([new Uint8Array([10]), new Uint8Array([20]), new Uint8Array([32])])]).toEqual([21]);
  });

  it('finds the first of equal best rectangles', () => {
    const scores = new Float64Array(96 * 54).fill(-2);
    const fill = (c0: number, c1: number, r0: number, r1: number) => {
      for (let r = r0; r <= r1; r++) for (let c = c0; c <= c1; c++) scores[r * 96 + c] = 1;
    };
    fill(50, 54, 10, 12); // 15 cells
    fill(5, 9, 30, 32); // 15 cells, lower down
    expect(maxSumRectangle(scores)).toEqual({ x: 50 / 96, y: 10 / 54, w: 5 / 96, h: 3 / 54 });
    expect(maxSumRectangle(new Float64Array(96 * 54).fill(-1))).toBeNull();
  });
});
