// The consoles' watches of game windows as the shell follows them. The shell keeps each watch on
// its window object while that window lives, whatever its title becomes, and shares the windows a
// game opens again in among the watches, so it is told which watches the consoles have; it also
// says which window a watch follows now, with the title that window has now.
//
// Whether two window labels show the same game follows the shell's rule: the same program (the
// label's part before " — ") and the same title once a bracketed part at its end and every number
// are set aside, as emulators write their frame rate or state there.
import { invoke } from '../shell/ipc';
import type { Input } from '../hunts/consoles';
import type { WatchSettings } from '../hunts/watchSettings';
import { captureTargetOf } from './captureClient';

/** A watch of a window as the shell takes it: the saved window id and label. */
interface WatchedWindow {
  id: string;
  label: string;
}

type WindowWatch = Pick<WatchSettings, 'kind' | 'source' | 'label'>;

/** Whether a watch watches a window with a saved label, the only watches the shell follows. */
const followsWindow = (watch: WindowWatch | null): watch is WindowWatch & { label: string } =>
  watch !== null && watch.kind === 'screen' && watch.source.startsWith('window:') && !!watch.label;

/** The consoles' watches of windows, each once, in the consoles' order. */
export function watchedWindows(inputs: readonly Input[]): WatchedWindow[] {
  const out: WatchedWindow[] = [];
  for (const { auto } of inputs) {
    if (!followsWindow(auto)) continue;
    if (!out.some((w) => w.id === auto.source && w.label === auto.label))
      out.push({ id: auto.source, label: auto.label });
  }
  return out;
}

/**
 * Tells the shell the consoles' watches of windows whenever they change (and again after a
 * failed attempt). The consoles are told at start and after every change of their list.
 */
export function windowWatchTeller(
  send: (cmd: string, args: { watches: WatchedWindow[] }) => Promise<unknown> = invoke,
): (inputs: readonly Input[]) => void {
  let told: string | null = null;
  return (inputs) => {
    const watches = watchedWindows(inputs);
    const text = JSON.stringify(watches);
    if (text === told) return;
    told = text;
    send('capture_watches', { watches }).catch(() => {
      if (told === text) told = null;
    });
  };
}

/** The label of the window the watch follows now; null when it follows none or is no window watch. */
export async function followedWindowLabel(watch: WindowWatch): Promise<string | null> {
  if (!followsWindow(watch)) return null;
  return (await captureTargetOf(watch.source, watch.label))?.label ?? null;
}

const closingBrackets = new Set([')', ']']);
const openingBrackets = new Set(['(', '[']);

/** The text without the bracketed part it ends with, if it ends with one. */
function withoutClosingBrackets(text: string): string {
  if (!closingBrackets.has(text.at(-1) ?? '')) return text;
  let depth = 0;
  for (let i = text.length - 1; i >= 0; i--) {
    if (closingBrackets.has(text[i])) depth++;
    if (openingBrackets.has(text[i]) && --depth === 0) return text.slice(0, i);
  }
  return text;
}

const collapse = (text: string) => text.replace(/[\s\u0085]+/g, ' ').trim();

/** A title as the game it shows: a bracketed part at its end and every number set aside, white space collapsed. */
export function gameKey(title: string): string {
  return collapse(withoutClosingBrackets(collapse(title)).replace(/[0-9]+(?:[.,:][0-9]+)*/g, ''));
}

/** A window label's program and title: "{app} — {title}", or the title alone. */
function labelParts(label: string): [string, string] {
  const at = label.indexOf(' — ');
  return at < 0 ? ['', label] : [label.slice(0, at), label.slice(at + ' — '.length)];
}

/** Whether two window labels name windows of the same program showing the same game. */
export function sameGame(a: string, b: string): boolean {
  const [appA, titleA] = labelParts(a);
  const [appB, titleB] = labelParts(b);
  return appA === appB && gameKey(titleA) === gameKey(titleB);
}
