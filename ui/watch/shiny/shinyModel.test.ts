import { describe, expect, it } from 'vitest';
import {
  addShinySample,
  colourHistogram,
  emptyShinyModel,
  histogramDistance,
  modelSpread,
  sampleDistance,
  shinyVerdict,
  upperMedian,
  type ShinyModel,
  type ShinySample,
} from './shinyModel';

/** A histogram with the given fractions in the given bins. */
const hist = (bins: Record<number, number>) => {
  const h = new Float32Array(66);
  for (const [bin, share] of Object.entries(bins)) h[Number(bin)] = share;
  return h;
};

/** A crop of pixels of the given colours, `count` pixels each. */
const crop = (...colours: [number, number, number, number][]) =>
  new Uint8Array(colours.flatMap(([r, g, b, count]) => Array.from({ length: count }, () => [r, g, b]).flat()));

const modelOf = (samples: ShinySample[], answered: ShinySample[] = []): ShinyModel => {
  let model = emptyShinyModel();
  for (const s of samples) model = addShinySample(model, s);
  for (const s of answered) model = addShinySample(model, s, { answered: true });
  return model;
};

describe('colour histogram', () => {
  it('sorts pixels into dark, grey and hue × saturation bins', () => {
    const cases: [string, [number, number, number], number][] = [
      ['black', [0, 0, 0], 64],
      ['just too dark', [45, 0, 0], 64],
      ['just bright enough', [46, 0, 0], 3],
      ['white', [255, 255, 255], 65],
      ['mid grey', [128, 128, 128], 65],
      ['red', [255, 0, 0], 3],
      ['green', [0, 255, 0], 23],
      ['blue', [0, 0, 255], 43],
      ['pale red, lowest saturation bin', [255, 200, 200], 0],
      ['red towards magenta wraps to the last hues', [255, 0, 128], 59],
      ['yellow: red wins the tie', [255, 255, 0], 11],
      ['cyan: green wins the tie', [0, 255, 255], 35],
    ];
    for (const [name, [r, g, b], bin] of cases) {
      const h = colourHistogram(crop([r, g, b, 1296]));
      expect([name, h[bin]]).toEqual([name, 1]);
    }
  });

  it('holds fractions of the pixels, and nothing for an empty crop', () => {
    const h = colourHistogram(crop([255, 0, 0, 3], [0, 0, 0, 1]));
    expect([h[3], h[64]]).toEqual([0.75, 0.25]);
    expect(colourHistogram(new Uint8Array(2)).every((v) => v === 0)).toBe(true);
  });

  it('measures the distance as half the summed differences', () => {
    expect(histogramDistance(hist({ 3: 1 }), hist({ 3: 1 }))).toBe(0);
    expect(histogramDistance(hist({ 3: 1 }), hist({ 64: 1 }))).toBe(1);
    expect(histogramDistance(hist({ 0: 0.5, 1: 0.5 }), hist({ 0: 0.5, 2: 0.5 }))).toBe(0.5);
    expect(histogramDistance(hist({ 0: 0.5, 65: 0.5 }), new Float32Array([0.5]))).toBe(0.25);
  });
});

describe('learned samples', () => {
  it('learns non-empty samples only and keeps the last 20 with their answered flags', () => {
    const empty = emptyShinyModel();
    expect(addShinySample(empty, [])).toBe(empty);
    let model = empty;
    for (let i = 0; i < 22; i++) model = addShinySample(model, [hist({ [i]: 1 })], { answered: i === 21 });
    expect(model.normals).toHaveLength(20);
    expect(model.normals[0][0][2]).toBe(1);
    expect(model.answered.filter(Boolean)).toHaveLength(1);
    expect(model.answered[19]).toBe(true);
  });

  it('takes the upper of the two middle numbers', () => {
    expect(upperMedian([3, 1, 2])).toBe(2);
    expect(upperMedian([4, 1, 3, 2])).toBe(3);
  });

  it('ignores one odd frame of a sample', () => {
    const normal = hist({ 3: 1 });
    const odd = hist({ 64: 1 });
    expect(sampleDistance([[normal]], [normal, normal, odd, normal, normal])).toBe(0);
    expect(sampleDistance([[normal]], [normal, odd, odd])).toBe(1);
    expect(sampleDistance([[normal]], [odd])).toBe(1);
  });

  it('spreads by how far each sample lies from the rest', () => {
    expect(modelSpread([[hist({ 0: 1 })]])).toBe(0);
    const spread = modelSpread([1, 2, 3, 4, 5].map((k) => [hist({ 0: 0.8, [k]: 0.2 })]));
    expect(spread).toBeCloseTo(0.2, 6);
  });
});

describe('verdict', () => {
  const same = () => [hist({ 0: 1 })];

  it('learns from the first 4 samples and judges from the fifth', () => {
    const far = [hist({ 40: 1 })];
    expect(shinyVerdict(modelOf([same(), same(), same(), same()]), far, 'relaxed')).toEqual({
      verdict: 'learning',
      distance: null,
      learned: 4,
    });
    expect(shinyVerdict(modelOf([same(), same(), same(), same(), same()]), far, 'relaxed')).toEqual({
      verdict: 'different',
      distance: 1,
      learned: 5,
    });
    expect(shinyVerdict(modelOf([same(), same(), same(), same(), same()]), [], 'relaxed')).toEqual({
      verdict: 'normal',
      distance: null,
      learned: 5,
    });
  });

  it('uses the base as the limit when the usual encounters look alike', () => {
    const model = modelOf([same(), same(), same(), same(), same()]);
    expect(shinyVerdict(model, [hist({ 0: 0.919, 1: 0.081 })], 'recommended').verdict).toBe('different');
    expect(shinyVerdict(model, [hist({ 0: 0.92, 1: 0.08 })], 'recommended').verdict).toBe('normal');
    // Exactly at the careful base; its 32-bit fractions put it a few parts in 10⁸ above 0.05.
    const atBase = shinyVerdict(model, [hist({ 0: 0.95, 1: 0.05 })], 'careful');
    expect(atBase.distance).toBeGreaterThan(0.05);
    expect(atBase.verdict).toBe('normal');
  });

  it('caps the limit at 2.5 times the base however much the usual encounters vary', () => {
    // Spread 0.2: careful would allow 0.3, but the cap keeps it at 0.125.
    const model = modelOf([1, 2, 3, 4, 5].map((k) => [hist({ 0: 0.8, [k]: 0.2 })]));
    expect(shinyVerdict(model, [hist({ 0: 0.8, 1: 0.07, 6: 0.13 })], 'careful').verdict).toBe('different');
    expect(shinyVerdict(model, [hist({ 0: 0.8, 1: 0.08, 6: 0.12 })], 'careful').verdict).toBe('normal');
    // At recommended the same spread gives the cap 0.2.
    expect(shinyVerdict(model, [hist({ 0: 0.8, 1: 0.07, 6: 0.13 })], 'recommended').verdict).toBe('normal');
  });

  it('counts answered samples as normal looks without widening the limit', () => {
    const normals = [1, 2, 3, 4, 5].map((k) => [hist({ 0: 0.98, [k]: 0.02 })]); // spread 0.02
    const answered = [1, 2, 3, 4, 5].map((k) => [hist({ 0: 0.75, 20: 0.2, [20 + k]: 0.05 })]); // spread 0.05 among them
    const model = modelOf(normals, answered);
    expect(shinyVerdict(model, answered[2], 'recommended').verdict).toBe('normal');
    // 0.09 from the nearest normal: over the base 0.08, which the answered samples do not raise.
    const verdict = shinyVerdict(model, [hist({ 0: 0.89, 1: 0.02, 40: 0.09 })], 'recommended');
    expect(verdict.verdict).toBe('different');
    expect(verdict.distance).toBeCloseTo(0.09, 6);
    expect(verdict.learned).toBe(10);
  });
});
