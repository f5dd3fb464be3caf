// The box finder runs once per "Find it for me", on the UI thread: a typical recording of a
// minute, and the worst case of a full 4-minute recording whose marks have too few lead-up
// frames, so nearly every frame is compared with the marks, and a decoy that is refused first.
import { bench, describe } from 'vitest';
import { marksAt, recordScene, textBox, type SceneFeature } from './suggestScene.testdata';
import { suggestBox, type GridFrame } from './suggestBox';

const encounters = [10_000, 25_000, 40_000];
const typical = recordScene(0, 50_000, [textBox(encounters)]);
const typicalMarks = marksAt(
  typical,
  encounters.map((t) => t + 1000),
);

// Three encounters 2 s apart at the end of a 4-minute recording whose source failed for the 12 s
// before them: the lead-ups hold too few frames, so the finder compares the marks with every frame
// far from them (about 900).
const lateEncounters = [232_000, 234_000, 236_000];
const lateMarkTimes = lateEncounters.map((t) => t + 500);
const decoy: SceneFeature = {
  columns: [2, 93],
  rows: [2, 25],
  showings: [...lateEncounters.map((t): [number, number] => [t, t + 1500]), [100_000, 101_000]],
  colour: () => [200, 30, 30],
};
const late: SceneFeature = { ...textBox([]), showings: lateEncounters.map((t) => [t, t + 1500]) };
const full: GridFrame[] = recordScene(0, 239_750, [late, decoy]).filter(
  (f) => f.at < 224_000 || f.at > 237_000 || lateMarkTimes.includes(f.at),
);
const fullMarks = marksAt(full, lateMarkTimes);

describe('suggestBox', () => {
  bench('one minute, marks with lead-ups', () => {
    suggestBox(typical, typicalMarks, null);
  });
  bench(
    '960 frames, fallback comparison frames, a decoy',
    () => {
      suggestBox(full, fullMarks, null);
    },
    { iterations: 5 },
  );
});
