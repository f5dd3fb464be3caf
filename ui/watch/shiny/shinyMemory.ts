// What the consoles' shiny watches have learned, kept with the resume state of the page: a page
// loaded again after its process ended (or after the app started itself again) takes it back, so
// the alert does not start learning afresh while the hunter is told all is as they left it. Each
// console's models go with the key of its shiny box (shinyKey): a box that moved meanwhile learns
// afresh. Histograms are kept as the base64 of their 32-bit fractions, exactly.
import type { ShinyModel, ShinySample } from './shinyModel';
import { histogramBins } from './shinyModel';

type Models = Map<number | null, ShinyModel>;

/** One console's learned colours: the key of its shiny box and its models by kind. */
export interface Learned {
  key: string;
  models: Models;
}

/** The most samples a model keeps, and frames a sample has. */
const mostSamples = 20;
const mostFrames = 5;
const histogramBytes = histogramBins * 4;

function histogramText(h: Float32Array): string {
  const bytes = new Uint8Array(h.buffer, h.byteOffset, h.byteLength);
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

function histogramOf(text: unknown): Float32Array | null {
  if (typeof text !== 'string') return null;
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return null;
  }
  if (binary.length !== histogramBytes) return null;
  const bytes = new Uint8Array(histogramBytes);
  for (let i = 0; i < histogramBytes; i++) bytes[i] = binary.charCodeAt(i);
  const h = new Float32Array(bytes.buffer);
  return h.every((v) => Number.isFinite(v) && v >= 0 && v <= 1) ? h : null;
}

function modelOf(stored: unknown): ShinyModel | null {
  if (typeof stored !== 'object' || stored === null) return null;
  const { normals, answered } = stored as { normals?: unknown; answered?: unknown };
  if (!Array.isArray(normals) || !Array.isArray(answered) || normals.length !== answered.length) return null;
  if (normals.length > mostSamples || !answered.every((a) => typeof a === 'boolean')) return null;
  const samples: ShinySample[] = [];
  for (const sample of normals) {
    if (!Array.isArray(sample) || sample.length === 0 || sample.length > mostFrames) return null;
    const frames = sample.map(histogramOf);
    if (frames.some((f) => f === null)) return null;
    samples.push(frames as Float32Array[]);
  }
  return { normals: samples, answered: answered as boolean[] };
}

/** The stored form of the consoles' learned colours. */
export function storedLearned(learned: ReadonlyMap<string, Learned>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [inputId, { key, models }] of learned) {
    out[inputId] = {
      key,
      models: [...models].map(([kind, model]) => [
        kind,
        { normals: model.normals.map((s) => s.map(histogramText)), answered: model.answered },
      ]),
    };
  }
  return out;
}

/** The learned colours a stored value holds; a damaged console or model is left out. */
export function readLearned(stored: unknown): Map<string, Learned> {
  const learned = new Map<string, Learned>();
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return learned;
  for (const [inputId, value] of Object.entries(stored)) {
    const { key, models } = (value ?? {}) as { key?: unknown; models?: unknown };
    if (typeof key !== 'string' || !Array.isArray(models)) continue;
    const read: Models = new Map();
    for (const entry of models) {
      if (!Array.isArray(entry) || entry.length !== 2) continue;
      const [kind, stored] = entry as [unknown, unknown];
      if (kind !== null && !Number.isSafeInteger(kind)) continue;
      const model = modelOf(stored);
      if (model) read.set(kind as number | null, model);
    }
    if (read.size > 0) learned.set(inputId, { key, models: read });
  }
  return learned;
}

/** A console's shiny watch as the memory sees it. */
interface Watched {
  key: string;
  models: Models;
  revision: number;
  takeBack(models: Models): boolean;
}

/**
 * The engine's memory of what its shiny watches learned: the stored form of it now (the same object
 * until a watch learns more), and what a page loaded again hands back, given to each console's
 * watch once it watches the same shiny box again.
 */
export class ShinyMemory {
  private waiting = new Map<string, Learned>();
  private mark = '';
  private value: Record<string, unknown> = {};

  /** What the watches learned, with what waits to be handed back. */
  stored(watches: Iterable<[string, Watched | null]>): Record<string, unknown> {
    const now = [...watches].filter((w): w is [string, Watched] => w[1] !== null && w[1].revision > 0);
    const mark = JSON.stringify([now.map(([id, w]) => [id, w.key, w.revision]), [...this.waiting.keys()]]);
    if (mark !== this.mark) {
      this.mark = mark;
      const learned = new Map(this.waiting);
      for (const [id, w] of now) learned.set(id, { key: w.key, models: w.models });
      this.value = storedLearned(learned);
    }
    return this.value;
  }

  /** Takes back what a page before this one had learned; each console gets its own when it watches. */
  restore(stored: unknown): void {
    this.waiting = readLearned(stored);
  }

  /** Hands a console's watch what waits for it, when it watches the same shiny box. */
  handTo(inputId: string, watch: Watched | null): void {
    const learned = this.waiting.get(inputId);
    if (!watch || !learned || learned.key !== watch.key) return;
    // A watch that has learned since keeps its own.
    watch.takeBack(learned.models);
    this.waiting.delete(inputId);
  }
}
