// System-wide shortcuts. Each registration gets a channel number of its own; the shell sends every
// press and release of a registered shortcut as the event "global-shortcut" with
// {channel, shortcut, state}, and this module hands it to that registration's handler.
import { invoke } from './ipc';
import { listen } from './event';

export type ShortcutState = 'Pressed' | 'Released';
export interface ShortcutEvent {
  shortcut: string;
  state: ShortcutState;
  /** The press's delivery id: the same when the shell hands it again to a page loaded again. */
  press?: string;
}
/** What a handler answers (a promise: settled once the press is saved) tells the shell when it is dealt with. */
export type ShortcutHandler = (event: ShortcutEvent) => unknown;

const handlers = new Map<number, ShortcutHandler>();
let nextChannel = 1;
let listening: Promise<unknown> | null = null;

function deliver(payload: unknown, press?: string): unknown {
  if (typeof payload !== 'object' || payload === null) return undefined;
  const { channel, shortcut, state } = payload as Record<string, unknown>;
  if (typeof channel !== 'number' || typeof shortcut !== 'string') return undefined;
  if (state !== 'Pressed' && state !== 'Released') return undefined;
  return handlers.get(channel)?.(press === undefined ? { shortcut, state } : { shortcut, state, press });
}

function ensureListening(): Promise<unknown> {
  if (!listening) {
    listening = listen('global-shortcut', (e) => deliver(e.payload, e.id)).catch((e: unknown) => {
      listening = null;
      throw e;
    });
  }
  return listening;
}

const asList = (shortcuts: string | string[]) => (Array.isArray(shortcuts) ? shortcuts : [shortcuts]);

// Takes the shortcut (or all of the list, or none of them); fails with the shell's text when it
// cannot be taken, for example because another app holds it.
export async function register(shortcuts: string | string[], handler: ShortcutHandler): Promise<void> {
  await ensureListening();
  const channel = nextChannel++;
  handlers.set(channel, handler);
  try {
    await invoke<null>('plugin:global-shortcut|register', { shortcuts: asList(shortcuts), handler: channel });
  } catch (e) {
    handlers.delete(channel);
    throw e;
  }
}

export async function unregister(shortcuts: string | string[]): Promise<void> {
  await invoke<null>('plugin:global-shortcut|unregister', { shortcuts: asList(shortcuts) });
}

// Takes away every shortcut this application registered.
export async function unregisterAll(): Promise<void> {
  await invoke<null>('plugin:global-shortcut|unregister_all', {});
  handlers.clear();
}

export async function isRegistered(shortcut: string): Promise<boolean> {
  return (await invoke<boolean>('plugin:global-shortcut|is_registered', { shortcut })) === true;
}
