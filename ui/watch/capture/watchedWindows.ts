// The consoles' watches of game windows as the shell follows them. The shell keeps each watch on
// its window object while that window lives, whatever its title becomes, and after a restart of
// the app or of the emulators takes a window only on evidence that it is the console's own
// instance of the game; so it is told each console's watch with the evidence saved of its
// instance, and the consoles save the evidence it gives of the window each follows. Whether two
// windows show the same game is the shell's to judge.
import { sharedClock, type Cancel } from '../../base/sharedClock';
import { invoke } from '../../shell/ipc';
import type { Input } from '../../model/consoles';
import type { WatchSettings, WindowInstance } from '../../model/watchSettings';
import { captureTargetOf, type WatchedTarget } from './captureClient';

/** A watch of a window as the shell takes it: the console, the saved window id and label, and its instance. */
interface WatchedWindow {
  watch: string;
  id: string;
  label: string;
  instance: WindowInstance | null;
}

type WindowWatch = Pick<WatchSettings, 'kind' | 'source' | 'label'>;

/** Whether a watch watches a window with a saved label, the only watches the shell follows. */
const followsWindow = (watch: WindowWatch | null): watch is WindowWatch & { label: string } =>
  watch !== null && watch.kind === 'screen' && watch.source.startsWith('window:') && !!watch.label;

/** The consoles' watches of windows, in the consoles' order. */
export function watchedWindows(inputs: readonly Input[]): WatchedWindow[] {
  return inputs.flatMap(({ id, auto }) =>
    followsWindow(auto) ? [{ watch: id, id: auto.source, label: auto.label, instance: auto.instance ?? null }] : [],
  );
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

/** The label of the window a console's watch follows now; null when it follows none or is no window watch. */
export async function followedWindowLabel(watch: WindowWatch, consoleId: string): Promise<string | null> {
  if (!followsWindow(watch)) return null;
  return (await captureTargetOf(watch.source, watch.label, consoleId))?.label ?? null;
}

/** How often the consoles' instances are looked at. */
export const instanceCheckMs = 5000;

/** What keeping the consoles' instances needs of the app. */
export interface InstanceHost {
  /** The consoles now, and whether someone is signed in to save them for. */
  inputs(): readonly Input[];
  signedIn(): boolean;
  /** Saves the consoles as `change` makes them of the newest list. */
  updateInputs(change: (now: readonly Input[]) => Input[]): void;
}

/**
 * Every few seconds, asks the shell what each console's window watch follows, and saves the
 * evidence of that window's instance with the watch whenever the shell says it should (a new
 * instance, or time to say again that the watch still sees it). Gives the function that stops it.
 */
export function keepInstances(
  host: InstanceHost,
  targetOf: (id: string, label: string, consoleId: string) => Promise<WatchedTarget | null> = captureTargetOf,
  clock: { after(ms: number, fn: () => void): Cancel } = sharedClock,
): () => void {
  let stopped = false;
  let cancel: Cancel | null = null;
  const look = async () => {
    const found = new Map<string, { source: string; label: string; instance: WindowInstance }>();
    if (host.signedIn()) {
      for (const { id, auto } of host.inputs()) {
        if (!followsWindow(auto)) continue;
        const now = await targetOf(auto.source, auto.label, id);
        if (now?.instance && now.save)
          found.set(id, { source: auto.source, label: auto.label, instance: now.instance });
      }
    }
    if (stopped) return;
    // Only onto a watch that still names the window asked about.
    if (found.size > 0)
      host.updateInputs((inputs) =>
        inputs.map((input) => {
          const saved = found.get(input.id);
          const auto = input.auto;
          if (!saved || !auto || auto.source !== saved.source || auto.label !== saved.label) return input;
          return { ...input, auto: { ...auto, instance: saved.instance } };
        }),
      );
    cancel = clock.after(instanceCheckMs, () => void look());
  };
  cancel = clock.after(0, () => void look());
  return () => {
    stopped = true;
    cancel?.();
  };
}
