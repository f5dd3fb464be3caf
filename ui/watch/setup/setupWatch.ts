// What the watch setup screen and its read-the-screen panel write into a console's watch, and the
// values they derive from it. Everything here is pure, except `writeConsoleWatch`, which hands the
// new console list to the application state.
import type { Input } from '../../model/consoles';
import type { CaptureTarget, WindowInstanceInfo } from '../capture/captureClient';
import type { GameReadingProfile } from '../text/profiles';
import { watchSetupTexts as texts } from './setupTexts';
import {
  regionDefaults,
  type Box,
  type Phrase,
  type ShinyWatch,
  type WatchRegion,
  type WatchSettings,
} from '../../model/watchSettings';

export type SetupMode = 'boxes' | 'text';

/** What is watched: kind, source, the window's label (screen sources only) and its instance (windows). */
export type ChosenSource = Pick<WatchSettings, 'kind' | 'source' | 'label' | 'instance'>;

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

const pick = ({ kind, source, label, instance }: WatchSettings): ChosenSource => ({
  kind,
  source,
  label,
  ...(instance ? { instance } : {}),
});

/** The listed window a choice names, or null. */
function chosenWindow(choice: string, targets: readonly CaptureTarget[] | null): CaptureTarget | null {
  if (!choice.startsWith('screen:window:')) return null;
  return targets?.find((t) => `screen:${t.id}` === choice) ?? null;
}

/**
 * The saved window watch pointed at a listed window that shows its game (the shell says so):
 * with or without a window now, it keeps its boxes, shiny box and rules, and takes the evidence
 * of the chosen window's instance. Null for any other choice.
 */
export function repointedWatch(
  saved: WatchSettings | null,
  choice: string,
  targets: readonly CaptureTarget[] | null,
  instances: readonly WindowInstanceInfo[],
  inputId: string,
): WatchSettings | null {
  if (saved === null || saved.kind !== 'screen' || !saved.label || !saved.source.startsWith('window:')) return null;
  const target = chosenWindow(choice, targets);
  if (!target) return null;
  const info = instances.find((i) => i.id === target.id);
  if (!info?.sameGame.includes(inputId)) return null;
  return withoutInstance({ ...saved, source: target.id, label: target.label });
}

/** The other consoles that follow the window a choice names now: choosing it moves it from them. */
export function followersOf(choice: string, instances: readonly WindowInstanceInfo[], inputId: string): string[] {
  if (!choice.startsWith('screen:window:')) return [];
  const info = instances.find((i) => `screen:${i.id}` === choice);
  return info ? info.following.filter((id) => id !== inputId) : [];
}

/** The watch without the evidence of an instance: it follows no window until one is chosen for it. */
export function withoutInstance(watch: WatchSettings): WatchSettings {
  const copy = { ...watch };
  delete copy.instance;
  return copy;
}

const longestCommand = 60;

/** A command line as short as tells it apart: the program's name and each argument, paths cut to their file's name. */
export function shortCommand(command: readonly string[]): string {
  const text = command
    .filter((arg) => arg !== '')
    .map((arg) => (arg.includes('/') && !arg.endsWith('/') ? arg.slice(arg.lastIndexOf('/') + 1) : arg))
    .join(' ');
  return text.length > longestCommand ? `${text.slice(0, longestCommand - 1)}…` : text;
}

/** The program part of a window's label ("{app} — {title}"), for telling its windows apart. */
const programOf = (label: string) => label.slice(0, Math.max(0, label.indexOf(' — ')));

/**
 * How the Watch list shows a window: its label, what tells it apart from the other listed windows
 * of its program (its command line, or when that is the same as another's, its process), and which
 * consoles follow it.
 */
export function targetText(
  target: CaptureTarget,
  siblings: readonly CaptureTarget[],
  instances: readonly WindowInstanceInfo[],
  consoleNames: ReadonlyMap<string, string>,
  inputId: string,
): string {
  const info = instances.find((i) => i.id === target.id);
  if (!info) return target.label;
  const parts = [target.label];
  // Only a window with a sibling of its program listed needs telling apart.
  if (siblings.some((t) => t !== target && programOf(t.label) === programOf(target.label))) {
    const command = info.command ? shortCommand(info.command) : '';
    const shared = instances.some((i) => i !== info && i.command !== null && shortCommand(i.command) === command);
    if (command !== '' && !shared) parts.push(command);
    else if (info.pid !== null) parts.push(texts.process(info.pid));
  }
  const followers = info.following.map((id) =>
    id === inputId ? texts.thisConsole : (consoleNames.get(id) ?? texts.aConsole),
  );
  if (followers.length > 0) parts.push(texts.followedBy(followers.join(', ')));
  return parts.join(' · ');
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
 * What a written watch watches: the chosen source, with the instance the console's watch saved
 * when it is that watch (the newest), else the chosen window's.
 */
function watched(chosen: ChosenSource, current: WatchSettings | null): ChosenSource {
  const instance = current ? current.instance : chosen.instance;
  return { kind: chosen.kind, source: chosen.source, label: chosen.label, ...(instance ? { instance } : {}) };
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
    ...watched(chosen, current),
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
    ...watched(chosen, current),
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

/** The consoles a written watch takes its window from: none, unless it watches the window they follow. */
export type Released = (auto: WatchSettings | null) => readonly string[];

/** The consoles that followed the window of `choice`, for a watch written for that window. */
export function releasedFor(moving: { choice: string; from: readonly string[] } | null): Released {
  return (auto) =>
    moving !== null && auto !== null && auto.kind === 'screen' && `screen:${auto.source}` === moving.choice
      ? moving.from
      : [];
}

/**
 * Replaces the console's watch with what `change` makes of the newest copy of the console and
 * passes the whole list on; nothing happens when the console is gone. The consoles `released`
 * names for the new watch drop the instance they followed: the window they followed moves to this
 * console.
 */
export function writeConsoleWatch(
  inputs: readonly Input[],
  updateInputs: (inputs: Input[]) => void,
  inputId: string,
  change: (input: Input) => WatchSettings | null,
  released: Released = () => [],
): void {
  const base = newestInputs(inputs);
  const input = base.find((i) => i.id === inputId);
  if (!input) return;
  const auto = change(input);
  const from = released(auto);
  const next = base.map((i) => {
    if (i.id === inputId) return { ...i, auto };
    return from.includes(i.id) && i.auto ? { ...i, auto: withoutInstance(i.auto) } : i;
  });
  newerLists.set(base, next);
  updateInputs(next);
}
