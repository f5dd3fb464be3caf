import { describe, expect, it } from 'vitest';
import {
  boxesOverlap,
  goneLevel,
  maxDifference,
  pictureDifference,
  regionsByCountsFor,
  stepRegionDetector,
  type DetectorState,
  type MatchingRules,
} from './regionMatching';
import type { WatchRegion } from '../../model/watchSettings';

const recommended: MatchingRules = { threshold: 0.1, cooldownMs: 3000 };
const fresh: DetectorState = { showing: false, lastCount: null, goneSince: null };

/** Runs the detector over [time, difference] steps and answers the times it counted at. */
function countsOf(steps: [number, number][], rules = recommended, start = fresh): number[] {
  let state = start;
  const counted: number[] = [];
  for (const [at, d] of steps) {
    const step = stepRegionDetector(state, d, at, rules);
    state = step.state;
    if (step.counted) counted.push(at);
  }
  return counted;
}

/** Steps every 100 ms from `from` to `to` (both included) at one difference. */
const steady = (from: number, to: number, d: number): [number, number][] =>
  Array.from({ length: (to - from) / 100 + 1 }, (_, i) => [from + i * 100, d]);

describe('picture difference', () => {
  it('is the mean byte difference over the shorter picture', () => {
    expect(pictureDifference(new Uint8Array([10, 20, 30]), new Uint8Array([10, 20, 30]))).toBe(0);
    expect(pictureDifference(new Uint8Array([0, 255]), new Uint8Array([255, 0]))).toBe(1);
    expect(pictureDifference(new Uint8Array([0, 0, 99]), new Uint8Array([51, 102]))).toBeCloseTo(153 / 510, 12);
    expect(pictureDifference(new Uint8Array(0), new Uint8Array([1]))).toBe(1);
  });
});

describe('region detector', () => {
  it('counts a match once, and again only after 2 s of looking gone and the cooldown', () => {
    const T = 10_000;
    // Gone for 1900 ms only: the region never stopped showing.
    expect(countsOf([[T, 0.08], ...steady(T + 100, T + 2000, 0.25), [T + 2100, 0.08]])).toEqual([T]);
    // Gone for a full 2000 ms: the next match, past the cooldown, counts.
    expect(countsOf([[T, 0.08], ...steady(T + 100, T + 2100, 0.25), [T + 3100, 0.08]])).toEqual([T, T + 3100]);
  });

  it('keeps a showing that began in the cooldown uncounted until it goes and comes back', () => {
    const rules = { threshold: 0.1, cooldownMs: 4000 };
    const steps: [number, number][] = [
      [0, 0.05],
      ...steady(100, 2100, 0.3), // gone for 2 s
      ...steady(3000, 5000, 0.05), // back 3 s after the count, still showing after the cooldown ends
      ...steady(5100, 7100, 0.3),
      [7200, 0.05],
    ];
    expect(countsOf(steps, rules)).toEqual([0, 7200]);
  });

  it('holds still on differences between the match and the gone level', () => {
    // 0.15 is neither a match (> 0.1) nor gone (< 0.2): a showing stays, a hidden region stays hidden.
    expect(countsOf([[0, 0.1], ...steady(100, 5000, 0.15), [5100, 0.1]])).toEqual([0]);
    expect(countsOf(steady(0, 5000, 0.15))).toEqual([]);
    // A gone streak broken by one in-between step starts over.
    expect(
      countsOf([[0, 0.1], ...steady(100, 1900, 0.3), [2000, 0.15], ...steady(2100, 3900, 0.3), [4000, 0.1]]),
    ).toEqual([0]);
  });

  it('puts the gone level clearly above the match level', () => {
    expect(goneLevel(0.3)).toBe(0.6);
    expect(goneLevel(0.05)).toBe(0.15);
    expect(goneLevel(0.1)).toBe(0.2);
    // At threshold 0.05 a difference of exactly 0.15 looks gone.
    const rules = { threshold: 0.05, cooldownMs: 500 };
    expect(countsOf([[0, 0], ...steady(100, 2100, 0.15), [2200, 0]], rules)).toEqual([0, 2200]);
  });
});

describe('boxes and region groups', () => {
  it('overlaps only boxes that share area', () => {
    const a = { x: 0.25, y: 0.25, w: 0.25, h: 0.25 };
    expect(boxesOverlap(a, { x: 0.375, y: 0.375, w: 0.5, h: 0.5 })).toBe(true);
    expect(boxesOverlap(a, { x: 0.5, y: 0.25, w: 0.125, h: 0.125 })).toBe(false);
    expect(boxesOverlap(a, { x: 0.25, y: 0.5, w: 0.125, h: 0.125 })).toBe(false);
    expect(boxesOverlap({ x: 0.5, y: 0.25, w: 0.125, h: 0.125 }, a)).toBe(false);
    expect(boxesOverlap(a, { x: 0, y: 0, w: 1, h: 1 })).toBe(true);
  });

  it('groups enabled regions by what they count for, in first-seen order', () => {
    const region = (id: string, countsFor: number | null, enabled = true): WatchRegion => ({
      id,
      name: id,
      box: { x: 0, y: 0, w: 1, h: 1 },
      reference: '',
      enabled,
      countsFor,
    });
    const groups = regionsByCountsFor([
      region('a', 25),
      region('b', null),
      region('c', 25),
      region('d', 7, false),
      region('e', null),
    ]);
    expect([...groups].map(([key, regions]) => [key, regions.map((r) => r.id)])).toEqual([
      [25, ['a', 'c']],
      [null, ['b', 'e']],
    ]);
  });

  it('answers the largest difference, or null for none', () => {
    expect(maxDifference([])).toBeNull();
    expect(maxDifference([0.2, 0.7, 0.1])).toBe(0.7);
  });
});
