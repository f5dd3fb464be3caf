// The user's consoles: one per game console, emulator or game window the user plays on. A console
// points at one hunt, may carry a global hotkey that counts that hunt, and may carry a watch for
// auto counting. Every operation here is pure: it answers new values and never fails.
import { readWatchSettings, type WatchSettings } from './watchSettings';
import { checkHotkey, type Hotkeys } from './hotkeys';
import { isUuid } from './huntRecords';

export interface Input {
  id: string;
  name: string;
  huntId: string | null;
  hotkey: string | null;
  auto: WatchSettings | null;
}

export const mostInputs = 8;
const longestId = 40;
const longestName = 30;
const longestHotkey = 40;

/** The settings-file key of a user's consoles. */
export const inputsKey = (userId: string) => `setup:${userId}`;

/** The registration key of a console's hotkey. */
export const inputHotkeyKey = (inputId: string) => `input:${inputId}`;

export const inputTexts = {
  defaultName: (n: number) => `Console ${n}`,
  noRoom: 'Remove a console under Settings → Consoles and hunts first.',
  aWindow: 'a window',
  aDisplay: 'a display',
} as const;

/**
 * What a watch looks at, as the user knows it: the OBS source's name, or the label of the window
 * or display saved with the watch. Never the window's id, which means nothing to the user and
 * changes whenever the game opens again.
 */
export function watchSourceName(watch: Pick<WatchSettings, 'kind' | 'source' | 'label'>): string {
  if (watch.kind === 'obs') return watch.source;
  if (watch.label) return watch.label;
  return watch.source.startsWith('window:') ? inputTexts.aWindow : inputTexts.aDisplay;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

/** The stored consoles of a user: at most 8, broken entries skipped. */
export function readInputs(stored: unknown): Input[] {
  if (!Array.isArray(stored)) return [];
  const inputs: Input[] = [];
  for (const entry of stored) {
    if (inputs.length >= mostInputs) break;
    if (!isRecord(entry)) continue;
    const { id, name, huntId, hotkey } = entry;
    if (typeof id !== 'string' || id.length < 1 || id.length > longestId) continue;
    if (typeof name !== 'string' || name.length > longestName) continue;
    inputs.push({
      id,
      name: name.trim() || inputTexts.defaultName(inputs.length + 1),
      huntId: isUuid(huntId) ? huntId.toLowerCase() : null,
      hotkey: typeof hotkey === 'string' && hotkey.length <= longestHotkey ? hotkey : null,
      auto: readWatchSettings(entry.auto),
    });
  }
  return inputs;
}

/** The console's hunt when it is one of the active hunts, else null. */
export function huntOfInput(inputs: readonly Input[], activeIds: ReadonlySet<string>, inputId: string): string | null {
  const huntId = inputs.find((i) => i.id === inputId)?.huntId ?? null;
  return huntId !== null && activeIds.has(huntId) ? huntId : null;
}

export function addSessionCount(
  counts: Readonly<Record<string, number>>,
  inputId: string,
  n: number,
): Record<string, number> {
  return { ...counts, [inputId]: (counts[inputId] ?? 0) + n };
}

/** Why the accelerator cannot be this console's hotkey, or null when it can. */
export function checkInputHotkey(
  inputs: readonly Input[],
  hotkeys: Hotkeys,
  editingId: string,
  accelerator: string,
): string | null {
  const problem = checkHotkey(hotkeys, 'input', accelerator);
  if (problem) return problem;
  const other = inputs.find((i) => i.id !== editingId && i.hotkey === accelerator);
  return other ? `Already used for ${other.name}.` : null;
}

const grouping = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 0 });

/** A whole number with en-GB digit grouping: 12,345. */
export function groupDigits(n: number): string {
  return grouping.format(n);
}

/**
 * The tray's title: the shown count of each console's active hunt (each hunt once, in console
 * order) joined by " · "; the fallback when no console has an active hunt.
 */
export function trayTitle(
  inputs: readonly Input[],
  shownOf: (huntId: string) => number | null,
  fallback: string,
): string {
  const met = new Set<string>();
  const counts: string[] = [];
  for (const input of inputs) {
    if (input.huntId === null || met.has(input.huntId)) continue;
    met.add(input.huntId);
    const shown = shownOf(input.huntId);
    if (shown !== null) counts.push(groupDigits(shown));
  }
  return counts.length > 0 ? counts.join(' · ') : fallback;
}

/**
 * The console to use for auto counting a hunt: the first one on that hunt without a watch, or a
 * new one appended to the list; null when a new one is needed and 8 exist.
 */
export function inputForHunt(
  inputs: readonly Input[],
  huntId: string,
  newId: string,
): { inputs: Input[]; inputId: string } | null {
  const free = inputs.find((i) => i.huntId === huntId && i.auto === null);
  if (free) return { inputs: [...inputs], inputId: free.id };
  if (inputs.length >= mostInputs) return null;
  const added: Input = { id: newId, name: inputTexts.defaultName(inputs.length + 1), huntId, hotkey: null, auto: null };
  return { inputs: [...inputs, added], inputId: newId };
}

/**
 * The consoles as the auto counter should see them: a region that counts for a form its hunt no
 * longer tallies counts for the hunt again. Without the tallies (not loaded yet) nothing changes.
 */
export function pruneCountsFor(
  inputs: readonly Input[],
  tallied: ReadonlyMap<string, readonly number[]> | null,
): Input[] {
  if (tallied === null) return [...inputs];
  return inputs.map((input) => {
    const watch = input.auto;
    if (!watch) return input;
    const allowed = input.huntId === null ? [] : (tallied.get(input.huntId) ?? []);
    const stale = (countsFor: number | null) => countsFor !== null && !allowed.includes(countsFor);
    if (!watch.regions.some((r) => stale(r.countsFor))) return input;
    return {
      ...input,
      auto: { ...watch, regions: watch.regions.map((r) => (stale(r.countsFor) ? { ...r, countsFor: null } : r)) },
    };
  });
}
