// The shiny colour model: what an encounter usually looks like in a console's shiny box, learned
// from the colours of the encounters it counts, and the verdict on a new encounter. A histogram
// sorts the pixels of one crop by hue and saturation; a sample is the histograms of a few frames
// of one encounter. Everything here is pure.
import type { ShinyLevel } from '../../model/watchSettings';

/** 66 fractions of a crop's pixels: 16 hues × 4 saturations, then dark, then grey. */
export type ColourHistogram = Float32Array;

/** The histograms of up to 5 frames of one encounter. */
export type ShinySample = readonly ColourHistogram[];

export interface ShinyModel {
  /** The last 20 samples. */
  normals: ShinySample[];
  /** Per sample: added by answering an alert with not shiny. */
  answered: boolean[];
}

export interface ShinyVerdict {
  verdict: 'learning' | 'normal' | 'different';
  distance: number | null;
  /** The number of samples in the model. */
  learned: number;
}

export interface ShinyLevelRule {
  key: ShinyLevel;
  label: string;
  base: number;
  factor: number;
}

/** How different an encounter must look before it alerts, most watchful first. */
export const shinyLevels: readonly ShinyLevelRule[] = [
  { key: 'careful', label: 'Careful', base: 0.05, factor: 1.5 },
  { key: 'recommended', label: 'Recommended', base: 0.08, factor: 2 },
  { key: 'relaxed', label: 'Relaxed', base: 0.15, factor: 3 },
];

export const histogramBins = 66;
const darkBin = 64;
const greyBin = 65;
/** Below this brightness a pixel is dark; below this saturation it is grey. */
const darkLevel = 0.18;
const greyLevel = 0.18;
/** Samples a model needs before it judges, and samples it keeps. */
export const samplesToLearn = 5;
const samplesKept = 20;
/** How far the limit may rise above the level's base. */
const limitCap = 2.5;
/**
 * Histograms hold 32-bit fractions, so a distance that equals the limit in exact arithmetic can
 * land a few parts in ten million above it; such a sample is still normal.
 */
const limitSlack = 1e-6;

/** The colour histogram of an RGB crop (3 bytes a pixel); all zeros for a crop with no pixels. */
export function colourHistogram(rgb: ArrayLike<number>): ColourHistogram {
  const bins = new Float32Array(histogramBins);
  const pixels = Math.floor(rgb.length / 3);
  if (pixels === 0) return bins;
  const counts = new Uint32Array(histogramBins);
  for (let p = 0; p < pixels; p++) counts[pixelBin(rgb[3 * p] / 255, rgb[3 * p + 1] / 255, rgb[3 * p + 2] / 255)]++;
  for (let i = 0; i < histogramBins; i++) bins[i] = counts[i] / pixels;
  return bins;
}

function pixelBin(r: number, g: number, b: number): number {
  const v = Math.max(r, g, b);
  const m = Math.min(r, g, b);
  if (v < darkLevel) return darkBin;
  const s = (v - m) / v;
  if (s < greyLevel) return greyBin;
  // Hue in sixths of the circle; red is tested before green, green before blue.
  let h: number;
  if (v === r) h = ((g - b) / (v - m)) % 6;
  else if (v === g) h = (b - r) / (v - m) + 2;
  else h = (r - g) / (v - m) + 4;
  if (h < 0) h += 6;
  const hueBin = Math.min(15, Math.floor((h / 6) * 16));
  const saturationBin = Math.min(3, Math.floor(((s - greyLevel) / (1 - greyLevel)) * 4));
  return hueBin * 4 + saturationBin;
}

/** Half the summed bin differences: 0 for equal histograms, 1 for ones with no bin in common. */
export function histogramDistance(a: ArrayLike<number>, b: ArrayLike<number>): number {
  let sum = 0;
  for (let i = 0; i < histogramBins; i++) sum += Math.abs((a[i] ?? 0) - (b[i] ?? 0));
  return sum / 2;
}

export function emptyShinyModel(): ShinyModel {
  return { normals: [], answered: [] };
}

/** The model with the sample learned (the last 20 kept); an empty sample teaches nothing. */
export function addShinySample(
  model: ShinyModel,
  sample: ShinySample,
  options: { answered?: boolean } = {},
): ShinyModel {
  if (sample.length === 0) return model;
  return {
    normals: [...model.normals, sample].slice(-samplesKept),
    answered: [...model.answered, options.answered === true].slice(-samplesKept),
  };
}

/** The middle number, the upper of the two middle ones for an even count; 0 for none. */
export function upperMedian(numbers: readonly number[]): number {
  if (numbers.length === 0) return 0;
  const sorted = [...numbers].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/**
 * How far a sample lies from the normal samples: each frame's distance to the nearest normal
 * frame, then the second largest of those (the largest for one frame), so one odd frame (a flash,
 * a half-drawn picture) does not make a sample different. A sample with no frames lies at 0;
 * nothing to compare with puts every frame at 1.
 */
export function sampleDistance(normals: readonly ShinySample[], sample: ShinySample): number {
  if (sample.length === 0) return 0;
  const nearest = sample.map((frame) => {
    let best = 1;
    for (const normal of normals) for (const other of normal) best = Math.min(best, histogramDistance(frame, other));
    return best;
  });
  nearest.sort((a, b) => b - a);
  return nearest.length > 1 ? nearest[1] : nearest[0];
}

/** How much the samples differ among themselves: the upper median of each one's distance to the rest. */
export function modelSpread(samples: readonly ShinySample[]): number {
  if (samples.length < 2) return 0;
  return upperMedian(
    samples.map((sample, i) => sampleDistance([...samples.slice(0, i), ...samples.slice(i + 1)], sample)),
  );
}

/**
 * The verdict on an encounter's sample. The model judges once it holds 5 samples; the limit
 * follows how much the usual encounters differ among themselves, between the level's base and 2.5
 * times it. Samples answered with not shiny take part in the distance but not in the spread.
 */
export function shinyVerdict(model: ShinyModel, sample: ShinySample, level: ShinyLevel): ShinyVerdict {
  const learned = model.normals.length;
  if (sample.length === 0 || learned < samplesToLearn) {
    return { verdict: learned < samplesToLearn ? 'learning' : 'normal', distance: null, learned };
  }
  const rule = shinyLevels.find((l) => l.key === level) ?? shinyLevels[1];
  const distance = sampleDistance(model.normals, sample);
  const spread = modelSpread(model.normals.filter((_, i) => model.answered[i] !== true));
  const limit = Math.min(Math.max(rule.base, spread * rule.factor), rule.base * limitCap);
  return { verdict: distance > limit + limitSlack ? 'different' : 'normal', distance, learned };
}
