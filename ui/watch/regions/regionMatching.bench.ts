// Region matching runs for every region of every watching console ten times a second.
import { bench, describe } from 'vitest';
import { pictureDifference, stepRegionDetector, type DetectorState } from './regionMatching';
import { regionGrid } from '../../model/watchSettings';

const reference = new Uint8Array(regionGrid.bytes).map((_, i) => (i * 37) % 256);
const crop = new Uint8Array(regionGrid.bytes).map((_, i) => (i * 41) % 256);
const rules = { threshold: 0.1, cooldownMs: 3000 };

describe('one region on one tick', () => {
  let state: DetectorState = { showing: false, lastCount: null, goneSince: null };
  let now = 0;
  bench('pictureDifference of a 48 × 27 crop', () => {
    pictureDifference(crop, reference);
  });
  bench('pictureDifference and a detector step', () => {
    now += 100;
    state = stepRegionDetector(state, pictureDifference(crop, reference), now, rules).state;
  });
});
