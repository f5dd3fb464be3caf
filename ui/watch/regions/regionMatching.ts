// Matching watch regions against their reference pictures: the difference of two pictures, the
// detector that turns a stream of differences into counts, and small helpers on boxes and regions.
// Everything here is pure and synchronous; it runs for every region about ten times a second.
import type { Box, WatchRegion } from '../../model/watchSettings';

/** One region group's detector: whether it matches now, its last count and since when it looks gone. */
/** Region id → the region's 48 × 27 RGB crop; the shiny crop under `shinyGridKey`. */
export type Grids = ReadonlyMap<string, Uint8Array>;

export interface DetectorState {
  showing: boolean;
  lastCount: number | null;
  goneSince: number | null;
}

export interface MatchingRules {
  threshold: number;
  cooldownMs: number;
}

/** How long a showing region must look gone before it may count again. */
export const goneForMs = 2000;

/**
 * The mean absolute difference of two pictures' bytes, 0 (identical) to 1, over the bytes both
 * have; two pictures with no bytes in common differ fully.
 */
export function pictureDifference(a: ArrayLike<number>, b: ArrayLike<number>): number {
  const n = Math.min(a.length, b.length);
  if (n === 0) return 1;
  let sum = 0;
  for (let i = 0; i < n; i++) {
    const d = a[i] - b[i];
    sum += d < 0 ? -d : d;
  }
  return sum / (n * 255);
}

/**
 * The difference at or above which a matched region looks gone: clearly worse than its match
 * level. Rounded to 9 decimals so that, for instance, 0.05 gives exactly 0.15.
 */
export function goneLevel(threshold: number): number {
  return Math.round(Math.max(threshold + 0.1, 2 * threshold) * 1e9) / 1e9;
}

/**
 * One step of a region group's detector for difference `d` at time `now`. A region counts when it
 * comes to match outside the cooldown; it must then look gone for 2 s (`goneMs`) without a break
 * before it can count again. A showing that begins within the cooldown is never counted.
 */
export function stepRegionDetector(
  state: DetectorState,
  d: number,
  now: number,
  { threshold, cooldownMs }: MatchingRules,
  goneMs: number = goneForMs,
): { state: DetectorState; counted: boolean } {
  if (state.showing) {
    if (d < goneLevel(threshold)) {
      return { state: { showing: true, lastCount: state.lastCount, goneSince: null }, counted: false };
    }
    const goneSince = state.goneSince ?? now;
    const gone = now - goneSince >= goneMs;
    return {
      state: { showing: !gone, lastCount: state.lastCount, goneSince: gone ? null : goneSince },
      counted: false,
    };
  }
  if (d > threshold) return { state, counted: false };
  if (state.lastCount === null || now - state.lastCount >= cooldownMs) {
    return { state: { showing: true, lastCount: now, goneSince: null }, counted: true };
  }
  return { state: { showing: true, lastCount: state.lastCount, goneSince: null }, counted: false };
}

/**
 * How far two edges may lie apart and still count as one: the sum of a box's place and size is
 * rounded, so a box that only touches another may seem to reach a hair into it.
 */
const edgeSlack = 1e-9;

/** Whether two boxes share some area; boxes that only touch do not. */
export function boxesOverlap(a: Box, b: Box): boolean {
  const before = (start: number, end: number) => start < end - edgeSlack;
  return before(a.x, b.x + b.w) && before(b.x, a.x + a.w) && before(a.y, b.y + b.h) && before(b.y, a.y + a.h);
}

/**
 * The enabled regions grouped by what they count for (null: the hunt; a form id: a tally of that
 * form), groups in the order they first occur and regions in list order.
 */
export function regionsByCountsFor(regions: readonly WatchRegion[]): Map<number | null, WatchRegion[]> {
  const groups = new Map<number | null, WatchRegion[]>();
  for (const region of regions) {
    if (!region.enabled) continue;
    const group = groups.get(region.countsFor);
    if (group) group.push(region);
    else groups.set(region.countsFor, [region]);
  }
  return groups;
}

/** The largest of the numbers, or null when there are none. */
export function maxDifference(differences: readonly number[]): number | null {
  if (differences.length === 0) return null;
  let max = differences[0];
  for (const d of differences) if (d > max) max = d;
  return max;
}
