// velmora: links. The first launch's links are what getCurrent answers; links given to later
// launches arrive as the event "deep-link://new-url" with the list of URLs.
import { invoke } from './ipc';
import { listen, type UnlistenFn } from './event';

export const getCurrent = () => invoke<string[] | null>('plugin:deep-link|get_current');

export function onOpenUrl(callback: (urls: string[]) => void): Promise<UnlistenFn> {
  return listen<string[]>('deep-link://new-url', (e) => {
    if (Array.isArray(e.payload)) callback(e.payload.filter((u): u is string => typeof u === 'string'));
  });
}
