// Events from the shell: window.__VELMORA_EVENT__(name, payload) is called in the app's own
// top-level page only, for names that have at least one listener: by the shell's page extension
// when the listener was made through it (ipc.ts), otherwise by a script the shell runs.
import { invoke } from './ipc';

export interface ShellEvent<T> {
  event: string;
  payload: T;
  /** The delivery id of an event whose loss matters (a press); the same when it is handed again. */
  id?: string;
}
/**
 * A listener; when it answers a promise, the event counts as dealt with (a press as saved) once
 * that settles, and the shell hands it again to a page loaded again before then.
 */
export type EventCallback<T> = (event: ShellEvent<T>) => unknown;
export type UnlistenFn = () => void;

type Entry = { event: string; callback: EventCallback<unknown> };
const listeners = new Map<number, Entry>();

// An event can reach the page before the answer to the listen that asked for it (the shell
// sends one that waited for the page as soon as the page listens): while a listen of that name is
// on its way, the event waits here for its listener.
const listening = new Map<string, number>();
const early: { event: string; payload: unknown; id?: string; dealt: (answer: unknown) => void }[] = [];

declare global {
  interface Window {
    __VELMORA_EVENT__?: (event: string, payload: unknown, id?: string) => unknown;
  }
}

const isThenable = (value: unknown): value is PromiseLike<unknown> =>
  typeof value === 'object' && value !== null && typeof (value as { then?: unknown }).then === 'function';

// Answers a promise that settles once every listener that answered one has dealt with the event,
// or nothing when none did.
function deliver(event: string, payload: unknown, id?: string): Promise<unknown> | undefined {
  const heard = [...listeners.values()].some((entry) => entry.event === event);
  if (!heard && (listening.get(event) ?? 0) > 0) {
    return new Promise((dealt) => early.push({ event, payload, id, dealt }));
  }
  const waits: PromiseLike<unknown>[] = [];
  for (const entry of [...listeners.values()]) {
    if (entry.event !== event) continue;
    try {
      const answer = entry.callback(id === undefined ? { event, payload } : { event, payload, id });
      if (isThenable(answer)) waits.push(answer);
    } catch (e) {
      console.error(`a listener of ${event} failed`, e);
    }
  }
  return waits.length > 0 ? Promise.allSettled(waits) : undefined;
}

if (typeof window !== 'undefined') window.__VELMORA_EVENT__ = deliver;

// A listen of the event has been answered: the events that came before the answer are heard
// now, or, when the listen failed, by nobody.
function listenSettled(event: string, heard: boolean): void {
  listening.set(event, (listening.get(event) ?? 1) - 1);
  const waiting = early.filter((e) => e.event === event);
  for (const e of waiting) early.splice(early.indexOf(e), 1);
  for (const e of waiting) e.dealt(heard ? deliver(e.event, e.payload, e.id) : undefined);
}

export async function listen<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  listening.set(event, (listening.get(event) ?? 0) + 1);
  let id: number;
  try {
    id = await invoke<number>('plugin:event|listen', { event });
  } catch (e) {
    listenSettled(event, false);
    throw e;
  }
  listeners.set(id, { event, callback: callback as EventCallback<unknown> });
  listenSettled(event, true);
  let done = false;
  return () => {
    if (done) return;
    done = true;
    listeners.delete(id);
    invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}

// For tests of code that listens: deliver an event as if the shell had sent it.
export const deliverForTest = deliver;
