// The histogram runs on every tick of a shiny gathering; the verdict once per encounter over a
// full model of 20 samples of 5 frames.
import { bench, describe } from 'vitest';
import { seeded } from '../regions/suggestScene.testdata';
import { addShinySample, colourHistogram, emptyShinyModel, shinyVerdict, type ShinySample } from './shinyModel';
import { regionGrid } from '../../model/watchSettings';

const random = seeded(3);
const noisyCrop = () => new Uint8Array(regionGrid.bytes).map(() => Math.floor(random() * 256));
const sample = (): ShinySample => Array.from({ length: 5 }, () => colourHistogram(noisyCrop()));

let model = emptyShinyModel();
for (let i = 0; i < 20; i++) model = addShinySample(model, sample(), { answered: i % 4 === 0 });
const crop = noisyCrop();
const judged = sample();

describe('shiny colour model', () => {
  bench('colourHistogram of a 48 × 27 crop', () => {
    colourHistogram(crop);
  });
  bench('shinyVerdict against 20 samples', () => {
    shinyVerdict(model, judged, 'recommended');
  });
});
