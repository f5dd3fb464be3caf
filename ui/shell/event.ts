// Events from the shell: window.__VELMORA_EVENT__(name, payload) is called in the app's own
// top-level page only, for names that have at least one listener: by the shell's page extension
// when the listener was made through it (ipc.ts), otherwise by a script the shell runs.
import { invoke } from './ipc';

export interface ShellEvent<T> {
  event: string;
  payload: T;
}
export type EventCallback<T> = (event: ShellEvent<T>) => void;
export type UnlistenFn = () => void;

type Entry = { event: string; callback: EventCallback<unknown> };
const listeners = new Map<number, Entry>();

declare global {
  interface Window {
    __VELMORA_EVENT__?: (event: string, payload: unknown) => void;
  }
}

function deliver(event: string, payload: unknown): void {
  for (const entry of [...listeners.values()]) {
    if (entry.event !== event) continue;
    try {
      entry.callback({ event, payload });
    } catch (e) {
      console.error(`a listener of ${event} failed`, e);
    }
  }
}

if (typeof window !== 'undefined') window.__VELMORA_EVENT__ = deliver;

export async function listen<T>(event: string, callback: EventCallback<T>): Promise<UnlistenFn> {
  const id = await invoke<number>('plugin:event|listen', { event });
  listeners.set(id, { event, callback: callback as EventCallback<unknown> });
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
