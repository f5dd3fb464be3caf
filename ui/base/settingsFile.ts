// The one local settings file, velmora.json, through the shell's key-value store service. Every
// set is saved to disk before it completes. When the file cannot be opened the app keeps its
// settings in memory for this run and tells the user; when it was damaged, the store keeps what
// could still be read of it and the user is told what became of it.
import { invoke } from '../shell/ipc';

export interface Disk {
  /** The stored value of the key, or undefined when the key is not stored. */
  get(key: string): Promise<unknown>;
  /** Stores the value under the key; for the file, saves the file before completing. */
  set(key: string, value: unknown): Promise<void>;
  /**
   * Stores the value without saving the file: the next save writes it, and the shell saves it on
   * its way out (the page may be gone by then). For what changes too often to save each time.
   * With `atOnce`, a disk that orders its writes stores it without waiting for those before it:
   * for a key that is only ever staged and that no other value relies on.
   */
  stage?(key: string, value: unknown, atOnce?: boolean): Promise<void>;
}

export interface SettingsFile {
  disk: Disk;
  problem: string | null;
}

export type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export const settingsFileName = 'velmora.json';
/** The file of what only a page loaded again takes back (see openResumeFile). */
export const resumeFileName = 'velmora-resume.json';
/**
 * The settings file's member that the shell sets, on the app's own way out, to the time it ended
 * (milliseconds since the epoch): the next start knows when the app last ended by its own way.
 */
export const endedAtKey = 'endedAt';

export const settingsProblem =
  "Velmora couldn't read its settings file, so changes on this computer won't be kept after you quit. Restart the app to try again.";

// A copy through JSON, so a value kept in memory behaves like one read back from the file.
function jsonCopy(value: unknown): unknown {
  return value === undefined ? undefined : JSON.parse(JSON.stringify(value));
}

export function memoryDisk(): Disk {
  const values = new Map<string, unknown>();
  const set = async (key: string, value: unknown) => {
    values.set(key, jsonCopy(value));
  };
  return { get: async (key) => jsonCopy(values.get(key)), set, stage: set };
}

function fileDisk(call: Invoke, rid: number): Disk {
  return {
    async get(key) {
      const answer = await call<unknown>('plugin:store|get', { rid, key });
      if (!Array.isArray(answer) || answer[1] !== true) return undefined;
      return answer[0];
    },
    async set(key, value) {
      await call('plugin:store|set', { rid, key, value });
      await call('plugin:store|save', { rid });
    },
    async stage(key, value) {
      await call('plugin:store|set', { rid, key, value });
    },
  };
}

/** The shell's own text of a failure, when it gave one. */
const shellText = (e: unknown): string | null => (typeof e === 'string' && e.trim() !== '' ? e : null);

export async function openSettingsFile(call: Invoke = invoke): Promise<SettingsFile> {
  try {
    const rid = await call<unknown>('plugin:store|load', {
      path: settingsFileName,
      // The count queue and the timer's seconds are written first: a damaged end of the file
      // leaves them whole.
      options: { autoSave: false, defaults: {}, keptFirst: ['queue:', 'timer:'], stampOnExit: endedAtKey },
    });
    if (typeof rid !== 'number') throw new Error('the store answered no resource id');
    return { disk: fileDisk(call, rid), problem: null };
  } catch (e) {
    // A damaged file is loaded all the same, as what could still be read of it; the store's text
    // says so, and says what it did, or did not do, with the file.
    const problem = shellText(e) ?? settingsProblem;
    let rid: unknown = null;
    try {
      rid = await call<unknown>('plugin:store|get_store', { path: settingsFileName });
    } catch {
      // No store to ask: the file is not loaded.
    }
    return typeof rid === 'number' ? { disk: fileDisk(call, rid), problem } : { disk: memoryDisk(), problem };
  }
}

/**
 * The file of what a page loaded again after its process ended takes back, too large to be written
 * with every count (what the shiny alert learned). The page only stages values in it; the shell
 * writes it on its way out, so a start of the app after WebKit ended it finds it too. Without the
 * file, a Disk in memory.
 */
export async function openResumeFile(call: Invoke = invoke): Promise<Disk> {
  try {
    const rid = await call<unknown>('plugin:store|load', {
      path: resumeFileName,
      options: { autoSave: false, defaults: {} },
    });
    if (typeof rid === 'number') return fileDisk(call, rid);
  } catch {
    // Its values are kept in memory for this page.
  }
  return memoryDisk();
}
