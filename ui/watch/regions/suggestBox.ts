// Finding a watch box from a recording: small frames of the watched source, and the frames that
// were on screen when the user counted an encounter by hand (the marks). The box is the rectangle
// that looks the same at every mark, clearly different in the lead-up to each mark, and stays for
// a moment after it; it is accepted only when replaying the whole recording through the region
// detector counts exactly the marked encounters. Everything here is pure.
import { boxesOverlap, goneForMs, pictureDifference, stepRegionDetector, type DetectorState } from './regionMatching';
import { regionDefaults, type Box } from '../../model/watchSettings';

/** The finder's frames: 96 × 54 cells of RGB, row by row from the top-left cell. */
export const suggestGrid = { width: 96, height: 54, bytes: 96 * 54 * 3 } as const;

export const suggestTuning = {
  /** A cell agrees across marked frames when no two differ by more than this. */
  agree: 0.06,
  /** A cell is distinct when the median difference of the other frames from the marked mean is at least this. */
  distinct: 0.25,
  /** Fallback other frames lie more than this from every mark; the replay allows a count this long before a mark; a longer gap ends a showing. */
  apartMs: 4000,
  minOthers: 5,
  minWidth: 4,
  minHeight: 3,
  markGapMs: 2000,
  leadUpMs: 8000,
  leadUpGapMs: 1500,
  /** Share of the frames after a mark in which a cell must still look as it did at the mark. */
  stays: 0.8,
  /** How long after a mark those frames run: short, as a quick battle may end a second after the count. */
  staysMs: 500,
  attempts: 6,
} as const;

export interface GridFrame {
  at: number;
  grid: Uint8Array;
}

const { width, height } = suggestGrid;
const cells = width * height;
/** How long after a mark the replay may count it. */
const countAfterMarkMs = 500;
/** The score of a cell that may never be part of the box. */
const excluded = -1_000_000;

/** The difference of two grids at one cell: the channels' summed differences over 765 (0 to 1). */
export function cellDifference(a: ArrayLike<number>, b: ArrayLike<number>, cell: number): number {
  const i = cell * 3;
  return (Math.abs(a[i] - b[i]) + Math.abs(a[i + 1] - b[i + 1]) + Math.abs(a[i + 2] - b[i + 2])) / 765;
}

/** Whether the centre of the cell at (column, row) lies in the box, edges included. */
export function cellInBox(column: number, row: number, box: Box): boolean {
  const cx = (column + 0.5) / width;
  const cy = (row + 0.5) / height;
  return cx >= box.x && cx <= box.x + box.w && cy >= box.y && cy <= box.y + box.h;
}

/** Whether any part of the cell at (column, row) lies in the box (as the watch setup checks boxes). */
function cellOverlaps(column: number, row: number, box: Box): boolean {
  return boxesOverlap({ x: column / width, y: row / height, w: 1 / width, h: 1 / height }, box);
}

const nearest = (v: number) => Math.floor(v + 0.5);

/** The cells of a grid that a box covers, row by row; at least one column and one row. */
export function cropGrid(grid: Uint8Array, box: Box): Uint8Array {
  const [c0, c1] = span(box.x, box.w, width);
  const [r0, r1] = span(box.y, box.h, height);
  const rowBytes = (c1 - c0) * 3;
  const out = new Uint8Array(rowBytes * (r1 - r0));
  for (let r = r0; r < r1; r++) out.set(grid.subarray((r * width + c0) * 3, (r * width + c1) * 3), (r - r0) * rowBytes);
  return out;
}

/** First and past-the-last cell of a span given as fractions, kept inside the grid. */
function span(start: number, size: number, cellsAcross: number): [number, number] {
  const first = Math.min(Math.max(nearest(start * cellsAcross), 0), cellsAcross - 1);
  const end = Math.min(Math.max(nearest((start + size) * cellsAcross), first + 1), cellsAcross);
  return [first, end];
}

/** The per-byte mean of the arrays, rounded (halves upwards), as long as the first. */
export function averageGrids(arrays: readonly Uint8Array[]): Uint8Array {
  if (arrays.length === 0) return new Uint8Array(0);
  const out = new Uint8Array(arrays[0].length);
  for (let i = 0; i < out.length; i++) {
    let sum = 0;
    let k = 0;
    for (const a of arrays) {
      if (i < a.length) {
        sum += a[i];
        k++;
      }
    }
    out[i] = Math.floor((2 * sum + k) / (2 * k));
  }
  return out;
}

/**
 * The rectangle of cells with the largest score sum, as a box; null when no sum is above 0 or the
 * best rectangle is narrower than 4 or lower than 3 cells. Among equal sums the first found wins:
 * the topmost top row, then the topmost bottom row, then the leftmost end column.
 */
export function maxSumRectangle(scores: ArrayLike<number>): Box | null {
  let best = 0;
  let found: { top: number; bottom: number; left: number; right: number } | null = null;
  const columns = new Float64Array(width);
  for (let top = 0; top < height; top++) {
    columns.fill(0);
    for (let bottom = top; bottom < height; bottom++) {
      const row = bottom * width;
      for (let c = 0; c < width; c++) columns[c] += scores[row + c];
      let run = 0;
      let left = 0;
      for (let c = 0; c < width; c++) {
        if (run <= 0) {
          run = columns[c];
          left = c;
        } else {
          run += columns[c];
        }
        if (run > best) {
          best = run;
          found = { top, bottom, left, right: c };
        }
      }
    }
  }
  if (!found) return null;
  const columnsWide = found.right - found.left + 1;
  const rowsHigh = found.bottom - found.top + 1;
  if (columnsWide < suggestTuning.minWidth || rowsHigh < suggestTuning.minHeight) return null;
  return { x: found.left / width, y: found.top / height, w: columnsWide / width, h: rowsHigh / height };
}

/**
 * Which cells could show an encounter: the marked grids agree there, the other grids are clearly
 * different from the marked mean, and the frames just after each mark still look as at the mark.
 * After-frames are given per mark, in mark order.
 */
function goodCells(
  marked: readonly Uint8Array[],
  others: readonly Uint8Array[],
  after: readonly (readonly Uint8Array[])[],
): Uint8Array {
  const mean = new Float64Array(suggestGrid.bytes);
  for (const grid of marked) for (let i = 0; i < mean.length; i++) mean[i] += grid[i];
  for (let i = 0; i < mean.length; i++) mean[i] /= marked.length;
  const afterCount = after.reduce((n, frames) => n + frames.length, 0);
  // The upper median of the others' differences is at least `distinct` exactly when no more than
  // floor(count / 2) of them lie below it.
  const mostBelow = Math.floor(others.length / 2);
  const good = new Uint8Array(cells);
  for (let cell = 0; cell < cells; cell++) {
    if (!agrees(marked, cell)) continue;
    let below = 0;
    for (const other of others) if (cellDifference(other, mean, cell) < suggestTuning.distinct) below++;
    if (below > mostBelow) continue;
    if (afterCount > 0 && stayShare(marked, after, cell) / afterCount < suggestTuning.stays) continue;
    good[cell] = 1;
  }
  return good;
}

function agrees(marked: readonly Uint8Array[], cell: number): boolean {
  for (let i = 0; i < marked.length; i++) {
    for (let j = i + 1; j < marked.length; j++) {
      if (cellDifference(marked[i], marked[j], cell) > suggestTuning.agree) return false;
    }
  }
  return true;
}

function stayShare(marked: readonly Uint8Array[], after: readonly (readonly Uint8Array[])[], cell: number): number {
  let stayed = 0;
  after.forEach((frames, k) => {
    for (const frame of frames) if (cellDifference(frame, marked[k], cell) <= 2 * suggestTuning.agree) stayed++;
  });
  return stayed;
}

function scoreCells(good: Uint8Array, avoid: Box | null, blocked: ReadonlySet<number>): Float64Array {
  const scores = new Float64Array(cells);
  for (let cell = 0; cell < cells; cell++) {
    // Not only the cells whose centre is in the avoided box: the answer must not reach into it at all.
    const inAvoided = avoid !== null && cellOverlaps(cell % width, Math.floor(cell / width), avoid);
    scores[cell] = inAvoided || blocked.has(cell) ? excluded : good[cell] ? 1 : -2;
  }
  return scores;
}

/**
 * One try at a box: scores every cell (+1 for a good cell, −2 for any other, and never a cell in
 * the avoided box or a blocked one) and answers the rectangle with the largest sum.
 */
export function findBoxOnce(
  marked: readonly Uint8Array[],
  others: readonly Uint8Array[],
  avoid: Box | null,
  after: readonly (readonly Uint8Array[])[],
  blocked: ReadonlySet<number>,
): Box | null {
  if (marked.length < 3 || others.length < suggestTuning.minOthers) return null;
  return maxSumRectangle(scoreCells(goodCells(marked, others, after), avoid, blocked));
}

/**
 * Whether replaying the recording through the region detector (with the recommended rules) at
 * this box counts exactly the marked encounters: as many counts as marks, the n-th count between
 * 4 s before and 0.5 s after the n-th mark. What came before the user began counting is left out.
 */
export function replayCounts(
  frames: readonly GridFrame[],
  marks: readonly GridFrame[],
  box: Box,
  goneMs: number = goneForMs,
): boolean {
  if (marks.length === 0) return false;
  const frameTimes = new Set(frames.map((f) => f.at));
  const all = [...frames, ...marks.filter((m) => !frameTimes.has(m.at))].sort((a, b) => a.at - b.at);
  // Encounters before the user began counting are no fault of the box: the replay starts at the
  // last item that lies more than 4 s before the first mark.
  const firstMark = Math.min(...marks.map((m) => m.at));
  const begin = Math.max(
    0,
    all.findLastIndex((item) => item.at < firstMark - suggestTuning.apartMs),
  );
  const timeline = all.slice(begin);
  const reference = averageGrids(marks.map((m) => cropGrid(m.grid, box)));
  const rules = regionDefaults;
  const difference = (item: GridFrame) => pictureDifference(cropGrid(item.grid, box), reference);
  // A box on screen at the start is the first marked encounter when it stays until that mark;
  // when it goes away before the mark, it was an earlier encounter, already showing.
  const matches = (item: GridFrame) => difference(item) <= rules.threshold;
  const goesAway = timeline.some((item) => item.at < firstMark && !matches(item));
  let state: DetectorState = { showing: goesAway && matches(timeline[0]), lastCount: null, goneSince: null };
  const counts: number[] = [];
  let previous: number | null = null;
  for (const item of timeline) {
    if (previous !== null && item.at - previous > suggestTuning.apartMs) state = { ...state, showing: false };
    previous = item.at;
    const step = stepRegionDetector(state, difference(item), item.at, rules, goneMs);
    state = step.state;
    if (step.counted) counts.push(item.at);
  }
  if (counts.length !== marks.length) return false;
  const markTimes = marks.map((m) => m.at).sort((a, b) => a - b);
  return markTimes.every((at, i) => counts[i] >= at - suggestTuning.apartMs && counts[i] <= at + countAfterMarkMs);
}

/**
 * The frames to compare the marks with: each mark's lead-up, from 8 s before it (but not before
 * halfway from the mark before it, so that at a quick pace the lead-up does not take in the
 * encounter before) to 1.5 s before it; else the frames far from every mark.
 */
function otherFrames(frames: readonly GridFrame[], marks: readonly GridFrame[]): GridFrame[] {
  const times = marks.map((m) => m.at).sort((a, b) => a - b);
  const leadUps = times.map((at, k) => {
    const from = Math.max(at - suggestTuning.leadUpMs, k > 0 ? (times[k - 1] + at) / 2 : -Infinity);
    return [from, at - suggestTuning.leadUpGapMs];
  });
  const leadUp = frames.filter((f) => leadUps.some(([from, to]) => f.at >= from && f.at <= to));
  if (leadUp.length >= suggestTuning.minOthers) return leadUp;
  return frames.filter((f) => marks.every((m) => Math.abs(f.at - m.at) > suggestTuning.apartMs));
}

/**
 * The box that shows once per marked encounter, never in the avoided box; null with fewer than 3
 * marks or when every candidate is refused by the replay (at most 6 are tried).
 */
export function suggestBox(frames: readonly GridFrame[], marks: readonly GridFrame[], avoid: Box | null): Box | null {
  return searchBox(frames, marks, avoid, goneForMs);
}

/**
 * For a recording in which suggestBox finds no box: whether the encounters came too close together
 * for the detector to tell apart, as a box would be found if it did not have to look gone for 2 s
 * between two encounters.
 */
export function encountersTooClose(
  frames: readonly GridFrame[],
  marks: readonly GridFrame[],
  avoid: Box | null,
): boolean {
  return searchBox(frames, marks, avoid, 0) !== null;
}

/** The search of suggestBox, replayed with a box that counts again once it has looked gone for `goneMs`. */
function searchBox(
  frames: readonly GridFrame[],
  marks: readonly GridFrame[],
  avoid: Box | null,
  goneMs: number,
): Box | null {
  if (marks.length < 3) return null;
  const others = otherFrames(frames, marks).map((f) => f.grid);
  if (others.length < suggestTuning.minOthers) return null;
  const after = marks.map((m) =>
    frames.filter((f) => f.at > m.at && f.at - m.at <= suggestTuning.staysMs).map((f) => f.grid),
  );
  const marked = marks.map((m) => m.grid);
  // Which cells are good does not change between attempts; only the blocked cells do.
  const good = goodCells(marked, others, after);
  const blocked = new Set<number>();
  for (let attempt = 0; attempt < suggestTuning.attempts; attempt++) {
    const box = maxSumRectangle(scoreCells(good, avoid, blocked));
    if (!box) return null;
    if (replayCounts(frames, marks, box, goneMs)) return box;
    for (let cell = 0; cell < cells; cell++) {
      if (cellInBox(cell % width, Math.floor(cell / width), box)) blocked.add(cell);
    }
  }
  return null;
}
