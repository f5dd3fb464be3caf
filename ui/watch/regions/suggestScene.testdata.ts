// Synthetic recordings for the box finder: 96 × 54 RGB grids of a noisy, ever-changing background
// with rectangles of fixed content that show at given times, like a battle text box.
import { suggestGrid, type GridFrame } from './suggestBox';

export interface SceneFeature {
  /** First and last column and row, inclusive. */
  columns: [number, number];
  rows: [number, number];
  /** Times [from, to) during which the feature shows. */
  showings: [number, number][];
  /** The feature's content at a cell; by default light with dark "letters". */
  colour?: (column: number, row: number) => [number, number, number];
}

const textLike = (column: number, row: number): [number, number, number] =>
  (column + 2 * row) % 5 === 0 ? [20, 20, 40] : [240, 240, 230];

/** A small seeded random source, so every run sees the same noise. */
export function seeded(seed: number): () => number {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * The grid on screen at time `at`: the features that show then, over noise that changes every
 * frame (a moving background) or, with `still`, the same noise every time.
 */
export function sceneGrid(at: number, features: readonly SceneFeature[], seed = 1, still = false): Uint8Array {
  const random = seeded(seed * 1_000_003 + (still ? 0 : at));
  const grid = new Uint8Array(suggestGrid.bytes);
  for (let i = 0; i < grid.length; i++) grid[i] = Math.floor(random() * 256);
  for (const f of features) {
    if (!f.showings.some(([from, to]) => at >= from && at < to)) continue;
    const colour = f.colour ?? textLike;
    for (let r = f.rows[0]; r <= f.rows[1]; r++) {
      for (let c = f.columns[0]; c <= f.columns[1]; c++) grid.set(colour(c, r), (r * suggestGrid.width + c) * 3);
    }
  }
  return grid;
}

/** Frames every 250 ms from `from` up to `to`, both included. */
export function recordScene(
  from: number,
  to: number,
  features: readonly SceneFeature[],
  seed = 1,
  still = false,
): GridFrame[] {
  const frames: GridFrame[] = [];
  for (let at = from; at <= to; at += 250) frames.push({ at, grid: sceneGrid(at, features, seed, still) });
  return frames;
}

/** The frames on screen at the given times, as marks. */
export function marksAt(frames: readonly GridFrame[], times: readonly number[]): GridFrame[] {
  return times.map((t) => {
    const frame = frames.find((f) => f.at === t);
    if (!frame) throw new Error(`no frame at ${t}`);
    return frame;
  });
}

/** The battle text box: rows 40 to 51, columns 2 to 93, for 3 s from each encounter. */
export const textBox = (encounters: readonly number[]): SceneFeature => ({
  columns: [2, 93],
  rows: [40, 51],
  showings: encounters.map((t) => [t, t + 3000]),
});
