// What the watch setup screen and its read-the-screen panel write into a console's watch, and the
// values they derive from it. Everything here is pure, except `writeConsoleWatch`, which hands the
// new console list to the application state.
import type { Input } from '../hunts/consoles';
import type { CaptureTarget } from './captureClient';
import type { GameReadingProfile } from './profiles';
import { sameGame } from './watchedWindows';
import {
  regionDefaults,
  type Box,
  type Phrase,
  type ShinyWatch,
  type WatchRegion,
  type WatchSettings,
} from '../hunts/watchSettings';

export type SetupMode = 'boxes' | 'text';

/** What is watched: kind, source and the window's label (screen sources only). */
export type ChosenSource = Pick<WatchSettings, 'kind' | 'source' | 'label'>;

/** A choice of the Watch list: "obs:" or "screen:" and the source; empty for none. */
export const choiceOf = (watch: Pick<WatchSettings, 'kind' | 'source'>): string => `${watch.kind}:${watch.source}`;

/**
 * The choice of the saved window watch while it follows no window: its entry stays in the Watch
 * list (not found now), apart from the window that may have its id now.
 */
export const savedWindowChoice = 'saved:window';

/**
 * Which target a saved window watch takes now, as the shell answers it: its id, null when it takes
 * none, or undefined while that is not known (not asked yet, or not a window watch).
 */
export type FollowedTarget = string | null | undefined;

/**
 * The listed target that stands for the saved window watch: the one the shell says the watch
 * takes (its window, renamed or opened again), else, while that is not known, the one with the
 * saved id; null when none of the list does.
 */
export function standingTarget(
  saved: WatchSettings | null,
  followed: FollowedTarget,
  targets: readonly CaptureTarget[] | null,
): string | null {
  if (saved === null || saved.kind !== 'screen') return null;
  const id = followed === undefined ? saved.source : followed;
  return id !== null && (targets ?? []).some((t) => t.id === id) ? id : null;
}

/**
 * The kind, source and label of a choice. The saved watch is chosen by its own entry, by the listed
 * target that stands for it, or by its source when no listed target has that id; a listed window
 * that only has the saved id now is another source.
 */
export function chosenSource(
  choice: string,
  targets: readonly CaptureTarget[] | null,
  saved: WatchSettings | null,
  followed: FollowedTarget = undefined,
): ChosenSource {
  const savedScreen = saved !== null && saved.kind === 'screen' ? saved : null;
  if (choice === savedWindowChoice && savedScreen) return pick(savedScreen);
  const kind = choice.startsWith('screen:') ? 'screen' : 'obs';
  const source = choice.slice(choice.indexOf(':') + 1);
  if (kind === 'obs') return { kind, source, label: null };
  const listed = targets?.find((t) => t.id === source);
  if (
    savedScreen &&
    (source === standingTarget(savedScreen, followed, targets) || (source === savedScreen.source && !listed))
  ) {
    return pick(savedScreen);
  }
  return { kind, source, label: listed?.label ?? null };
}

const pick = ({ kind, source, label }: WatchSettings): ChosenSource => ({ kind, source, label });

/**
 * The saved window watch pointed at a listed window, when it follows no window now and that window
 * shows the same game: its boxes, shiny box and rules stay. Null for any other choice.
 */
export function repointedWatch(
  saved: WatchSettings | null,
  followed: FollowedTarget,
  choice: string,
  targets: readonly CaptureTarget[] | null,
): WatchSettings | null {
  if (saved === null || saved.kind !== 'screen' || !saved.label || followed !== null) return null;
  if (!saved.source.startsWith('window:') || !choice.startsWith('screen:window:')) return null;
  const target = targets?.find((t) => `screen:${t.id}` === choice);
  if (!target || !sameGame(saved.label, target.label)) return null;
  return { ...saved, source: target.id, label: target.label };
}

/**
 * The saved watch when it watches the chosen source, else null. A window's id may come to name
 * another window, so a window is the same source only with the same label too.
 */
export function watchOf(
  saved: WatchSettings | null,
  chosen: Pick<WatchSettings, 'kind' | 'source' | 'label'>,
): WatchSettings | null {
  if (saved === null || saved.kind !== chosen.kind || saved.source !== chosen.source) return null;
  return saved.kind === 'obs' || (saved.label ?? null) === (chosen.label ?? null) ? saved : null;
}

/** The mode a console opens in: boxes for a watch of boxes alone, else reading the screen. */
export function openingMode(saved: WatchSettings | null): SetupMode {
  return saved !== null && saved.text === null && saved.regions.length > 0 ? 'boxes' : 'text';
}

/** The matching rules a new watch takes: the saved watch's, whatever it watched, else the defaults. */
function rulesOf(saved: WatchSettings | null): Pick<WatchSettings, 'threshold' | 'cooldownMs'> {
  return saved ? { threshold: saved.threshold, cooldownMs: saved.cooldownMs } : { ...regionDefaults };
}

export interface SavedBox {
  chosen: ChosenSource;
  saved: WatchSettings | null;
  /** Nothing, "new", "shiny" or the id of the region being redrawn. */
  editing: string | null;
  box: Box;
  reference: string;
  /** The id a new region gets. */
  newId: string;
}

/**
 * The watch after saving a box: the region being redrawn gets it, else a new region is added at
 * the end. A box always ends a text rule; regions, shiny box and pause stay only on the same source.
 */
export function withSavedBox({ chosen, saved, editing, box, reference, newId }: SavedBox): WatchSettings {
  const current = watchOf(saved, chosen);
  const regions = current?.regions ?? [];
  const redrawn = editing !== null && regions.some((r) => r.id === editing);
  const next: WatchRegion[] = redrawn
    ? regions.map((r) => (r.id === editing ? { ...r, box, reference } : r))
    : [...regions, { id: newId, name: `Box ${regions.length + 1}`, box, reference, enabled: true, countsFor: null }];
  return {
    ...chosen,
    regions: next,
    shiny: current?.shiny ?? null,
    text: null,
    ...rulesOf(saved),
    paused: current?.paused ?? false,
  };
}

/** The watch after choosing a phrase to read for: boxes, shiny box and pause stay only on the same source. */
export function withChosenPhrase(chosen: ChosenSource, saved: WatchSettings | null, phrase: Phrase): WatchSettings {
  const current = watchOf(saved, chosen);
  return {
    ...chosen,
    regions: current?.regions ?? [],
    shiny: current?.shiny ?? null,
    text: { phrase, autoTrack: current?.text?.autoTrack ?? true },
    ...rulesOf(saved),
    paused: current?.paused ?? false,
  };
}

/** The watch without the region; null (auto counting stops) when nothing is left to count by. */
export function withoutRegion(watch: WatchSettings, regionId: string): WatchSettings | null {
  const regions = watch.regions.filter((r) => r.id !== regionId);
  if (regions.length === 0 && watch.text === null) return null;
  return { ...watch, regions };
}

/** The watch with one region changed. */
export function withRegion(watch: WatchSettings, regionId: string, change: Partial<WatchRegion>): WatchSettings {
  return { ...watch, regions: watch.regions.map((r) => (r.id === regionId ? { ...r, ...change } : r)) };
}

/** The shiny box a text watch needs when the game's profile places the Pokémon from the text. */
export const wholePictureShiny = (): ShinyWatch => ({ box: { x: 0, y: 0, w: 1, h: 1 }, level: 'recommended' });

/** Whether the frame grabber places the shiny crop of this watch from the text on screen. */
export function textLocatedShiny(watch: WatchSettings | null, profile: GameReadingProfile | null): boolean {
  const rule = watch?.text;
  if (!rule || !profile) return false;
  const view = rule.phrase.kind === 'gift' ? 'summary' : 'battle';
  return profile.views.some((v) => v.id === view);
}

/** A drawn box is big enough when it is at least 2 % of the picture each way. */
export const bigEnough = (box: Box | null): box is Box => box !== null && box.w >= 0.02 && box.h >= 0.02;

/** The rectangle between two points of the picture. */
export function boxBetween(a: { x: number; y: number }, b: { x: number; y: number }): Box {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), w: Math.abs(a.x - b.x), h: Math.abs(a.y - b.y) };
}

/** The watch a saved box would replace, as the warning names it. */
export function replacedName(saved: WatchSettings, windowBefore: string): string {
  return saved.kind === 'obs' ? saved.source : (saved.label ?? windowBefore);
}

// The console lists this page has handed to the application state, each keyed by the list it was
// made from. Two writes in one turn (a name field left by a click elsewhere) both see the newest.
const newerLists = new WeakMap<readonly Input[], Input[]>();

function newestInputs(inputs: readonly Input[]): readonly Input[] {
  let list = inputs;
  for (let next = newerLists.get(list); next !== undefined; next = newerLists.get(list)) list = next;
  return list;
}

/**
 * Replaces the console's watch with what `change` makes of the newest copy of the console and
 * passes the whole list on; nothing happens when the console is gone.
 */
export function writeConsoleWatch(
  inputs: readonly Input[],
  updateInputs: (inputs: Input[]) => void,
  inputId: string,
  change: (input: Input) => WatchSettings | null,
): void {
  const base = newestInputs(inputs);
  const input = base.find((i) => i.id === inputId);
  if (!input) return;
  const auto = change(input);
  const next = base.map((i) => (i.id === inputId ? { ...i, auto } : i));
  newerLists.set(base, next);
  updateInputs(next);
}
