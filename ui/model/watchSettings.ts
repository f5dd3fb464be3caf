// A console's watch for auto counting, as the settings file keeps it, and the readers that turn a
// stored value into a clean record (or nothing). Everything here is pure.

/** A rectangle of a picture as fractions of its width and height, origin at the top left. */
export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

export type PhraseKind = 'wild' | 'gift' | 'reset';
export const phraseKinds: readonly PhraseKind[] = ['wild', 'gift', 'reset'];

export interface Phrase {
  id: string;
  kind: PhraseKind;
  template: string;
}

export interface TextRule {
  phrase: Phrase;
  autoTrack: boolean;
}

export type ShinyLevel = 'careful' | 'recommended' | 'relaxed';
export const shinyLevelNames: readonly ShinyLevel[] = ['careful', 'recommended', 'relaxed'];

export interface ShinyWatch {
  box: Box;
  level: ShinyLevel;
}

export interface WatchRegion {
  id: string;
  name: string;
  box: Box;
  /** Base64 of the 48 × 27 RGB region picture taken when the region was marked. */
  reference: string;
  enabled: boolean;
  /** A form id: the region counts a tally of that form; null: it counts for the hunt. */
  countsFor: number | null;
}

/**
 * What a window watch saved of the instance of the game it follows, as the shell gave it: the
 * window's process (id and start, null when it could not be known), a digest of that process's
 * command line, and when the watch last saw its window, on the clock of the boot named. Only the
 * shell reads it.
 */
export interface WindowInstance {
  boot: string;
  pid: number | null;
  started: number | null;
  command: string | null;
  seen: number;
}

export interface WatchSettings {
  kind: 'obs' | 'screen';
  source: string;
  label: string | null;
  /** Window watches: the evidence of the instance they follow; absent when none was saved. */
  instance?: WindowInstance;
  regions: WatchRegion[];
  shiny: ShinyWatch | null;
  text: TextRule | null;
  threshold: number;
  cooldownMs: number;
  paused: boolean;
}

/** Width, height and size in bytes of a region picture (RGB, rows top to bottom). */
export const regionGrid = { width: 48, height: 27, bytes: 48 * 27 * 3 } as const;

export const regionDefaults = { threshold: 0.1, cooldownMs: 3000 } as const;

export type RegionPresetKey = 'loose' | 'recommended' | 'strict';

export interface RegionPreset {
  key: RegionPresetKey;
  label: string;
  threshold: number;
  cooldownMs: number;
}

/** The named matching rules a user picks from, loosest first. */
export const regionPresets: readonly RegionPreset[] = [
  { key: 'loose', label: 'Loose', threshold: 0.16, cooldownMs: 2000 },
  { key: 'recommended', label: 'Recommended', threshold: 0.1, cooldownMs: 3000 },
  { key: 'strict', label: 'Strict', threshold: 0.05, cooldownMs: 4000 },
];

/** The preset these matching rules come from, or "custom" when they match none. */
export function presetOf(threshold: number, cooldownMs: number): RegionPresetKey | 'custom' {
  const preset = regionPresets.find((p) => Math.abs(p.threshold - threshold) < 0.000001 && p.cooldownMs === cooldownMs);
  return preset ? preset.key : 'custom';
}

const mostRegions = 6;
const longestSource = 200;
const longestLabel = 200;
const longestRegionId = 40;
const longestRegionName = 30;
const longestPhraseId = 60;
const longestTemplate = 200;
const boxSlack = 1.0001;

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === 'string';
const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The first `n` UTF-16 units of a text, without splitting a character made of two units. */
function cut(text: string, n: number): string {
  if (text.length <= n) return text;
  const code = text.charCodeAt(n - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? n - 1 : n);
}

export function readBox(value: unknown): Box | null {
  if (!isRecord(value)) return null;
  const { x, y, w, h } = value;
  if (![x, y, w, h].every((n) => finite(n) && n >= 0 && n <= 1)) return null;
  const box = { x, y, w, h } as Box;
  if (box.w <= 0 || box.h <= 0 || box.x + box.w > boxSlack || box.y + box.h > boxSlack) return null;
  return box;
}

const base64Text = /^[A-Za-z0-9+/]*={0,2}$/;

export function encodeReference(bytes: Uint8Array): string {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

/** The 3888 bytes of a stored reference, or null for any other text. */
export function decodeReference(text: string): Uint8Array | null {
  if (!base64Text.test(text) || text.length % 4 !== 0) return null;
  // Exactly 3888 bytes take 5184 characters; checking first keeps atob away from long texts.
  if (text.length !== (regionGrid.bytes / 3) * 4) return null;
  let binary: string;
  try {
    binary = atob(text);
  } catch {
    return null;
  }
  if (binary.length !== regionGrid.bytes) return null;
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function readCountsFor(value: unknown): number | null {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= 1 ? value : null;
}

/** The regions of a stored watch: its `regions` list, or the legacy single box of older files. */
export function readRegions(stored: unknown): WatchRegion[] {
  const watch = isRecord(stored) ? stored : {};
  const entries: unknown[] = Array.isArray(watch.regions)
    ? watch.regions
    : [{ id: 'box-1', name: 'Box 1', box: watch.box, reference: watch.reference, enabled: true }];
  const kept: WatchRegion[] = [];
  for (const entry of entries) {
    if (kept.length >= mostRegions) break;
    if (!isRecord(entry)) continue;
    const { id, name, reference } = entry;
    if (!isText(id) || id.length < 1 || id.length > longestRegionId || kept.some((r) => r.id === id)) continue;
    const box = readBox(entry.box);
    if (!box || !isText(reference) || !decodeReference(reference)) continue;
    const trimmed = isText(name) ? name.trim() : '';
    kept.push({
      id,
      name: trimmed !== '' ? cut(trimmed, longestRegionName) : `Box ${kept.length + 1}`,
      box,
      reference,
      enabled: entry.enabled !== false,
      countsFor: readCountsFor(entry.countsFor),
    });
  }
  return kept;
}

/** A stored text rule, or null when it is not a valid one. */
export function readTextRule(value: unknown): TextRule | null {
  if (!isRecord(value) || !isRecord(value.phrase)) return null;
  const { id, kind, template } = value.phrase;
  if (!isText(id) || id.length < 1 || id.length > longestPhraseId) return null;
  if (!phraseKinds.includes(kind as PhraseKind)) return null;
  if (!isText(template) || template.trim() === '' || template.length > longestTemplate) return null;
  return { phrase: { id, kind: kind as PhraseKind, template }, autoTrack: value.autoTrack !== false };
}

export function readShinyWatch(value: unknown): ShinyWatch | null {
  if (!isRecord(value)) return null;
  const box = readBox(value.box);
  if (!box) return null;
  const level = shinyLevelNames.includes(value.level as ShinyLevel) ? (value.level as ShinyLevel) : 'recommended';
  return { box, level };
}

const screenSource = /^(window|display):[0-9]+$/;
const longestInstanceText = 128;

const count = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 0;
const instanceText = (v: unknown): v is string => isText(v) && v.length >= 1 && v.length <= longestInstanceText;

/** A stored window instance, or null when it is not a whole one. */
export function readWindowInstance(value: unknown): WindowInstance | null {
  if (!isRecord(value)) return null;
  const { boot, pid, started, command, seen } = value;
  if (!instanceText(boot) || !count(seen)) return null;
  const known = count(pid) && pid > 0 && count(started);
  return {
    boot,
    pid: known ? pid : null,
    started: known ? started : null,
    command: instanceText(command) ? command : null,
    seen,
  };
}

/** A stored watch as a clean record, or null when it cannot count anything. */
export function readWatchSettings(value: unknown): WatchSettings | null {
  if (!isRecord(value)) return null;
  const { kind, source } = value;
  if (kind !== 'obs' && kind !== 'screen') return null;
  if (!isText(source) || source.trim() === '' || source.length > longestSource) return null;
  if (kind === 'screen' && !screenSource.test(source)) return null;
  const regions = readRegions(value);
  let text: TextRule | null = null;
  if (value.text !== undefined && value.text !== null) {
    text = readTextRule(value.text);
    if (!text) return null;
  }
  if (regions.length === 0 && !text) return null;
  const { label, threshold, cooldownMs } = value;
  const instance = kind === 'screen' && source.startsWith('window:') ? readWindowInstance(value.instance) : null;
  return {
    kind,
    source,
    label: kind === 'screen' && isText(label) && label.length <= longestLabel ? label : null,
    ...(instance ? { instance } : {}),
    regions,
    shiny: readShinyWatch(value.shiny),
    text,
    threshold: finite(threshold) && threshold > 0 && threshold < 0.5 ? threshold : regionDefaults.threshold,
    cooldownMs:
      finite(cooldownMs) && cooldownMs >= 500 && cooldownMs <= 60_000 ? cooldownMs : regionDefaults.cooldownMs,
    paused: value.paused === true,
  };
}
