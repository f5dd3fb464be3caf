// The updater service. `check` asks the shell for a newer version; the shell keeps what it found
// and answers an id with the version's details. `downloadAndInstall` hands back only that id:
// what is downloaded, and the key that must have signed it, never come from the page.
import { invoke } from './ipc';

export interface Update {
  rid: number;
  currentVersion: string;
  version: string;
  notes: string;
  date: string;
}

function readUpdate(value: unknown): Update | null {
  if (value === null) return null;
  if (typeof value === 'object' && !Array.isArray(value)) {
    const v = value as Record<string, unknown>;
    if (typeof v.rid === 'number' && typeof v.version === 'string' && v.version !== '') {
      const text = (x: unknown) => (typeof x === 'string' ? x : '');
      return {
        rid: v.rid,
        currentVersion: text(v.currentVersion),
        version: v.version,
        notes: text(v.notes),
        date: text(v.date),
      };
    }
  }
  throw 'The updater answered something unreadable.';
}

// The update the release manifests offer, or null when nothing newer is offered.
export async function check(): Promise<Update | null> {
  return readUpdate(await invoke<unknown>('plugin:updater|check', {}));
}

// Downloads, verifies and installs the update; the application then needs a restart.
export async function downloadAndInstall(update: Update): Promise<void> {
  await invoke<null>('plugin:updater|download_and_install', { rid: update.rid });
}
