// The settings store service: JSON key-value files in the app's data folder, named by a plain file
// name ("velmora.json"). Values live in the shell's memory per loaded file and reach the disk, whole
// and atomically, on save() (or on every change with autoSave).
//
// Loading a file that is already loaded gives the same resource (one set of values per file; the
// later options are ignored). A missing file loads as the defaults. An unreadable file is put aside
// as "<name>.bad-<time>" and the load fails with a text saying so; the next load starts clean.
import { invoke } from './ipc';

export interface StoreOptions {
  /** The values keys have until the file or a set gives them others; reset() returns to them. */
  defaults?: Record<string, unknown>;
  /** Save after every change. A number (milliseconds) is taken as true: the shell saves at once. */
  autoSave?: boolean | number;
}

const call = <T>(command: string, args: Record<string, unknown>) => invoke<T>(`plugin:store|${command}`, args);

export class Store {
  private constructor(readonly rid: number) {}

  /** Loads the file; fails with the shell's error text when it cannot be read. */
  static async load(path: string, options: StoreOptions = {}): Promise<Store> {
    return new Store(resourceId(await call<unknown>('load', { path, options })));
  }

  /** The store of a file already loaded, or null. */
  static async get(path: string): Promise<Store | null> {
    const rid = await call<unknown>('get_store', { path });
    return rid === null ? null : new Store(resourceId(rid));
  }

  /** The stored value, or undefined when the key is not stored. */
  async get<T = unknown>(key: string): Promise<T | undefined> {
    const answer = await call<unknown>('get', { rid: this.rid, key });
    return Array.isArray(answer) && answer[1] === true ? (answer[0] as T) : undefined;
  }

  /** Stores a JSON value in memory (undefined is stored as null). */
  async set(key: string, value: unknown): Promise<void> {
    await call('set', { rid: this.rid, key, value: value === undefined ? null : value });
  }

  has = (key: string) => call<boolean>('has', { rid: this.rid, key });
  /** Answers whether the key was there. */
  delete = (key: string) => call<boolean>('delete', { rid: this.rid, key });
  keys = () => call<string[]>('keys', { rid: this.rid });
  values = <T = unknown>() => call<T[]>('values', { rid: this.rid });
  entries = <T = unknown>() => call<[string, T][]>('entries', { rid: this.rid });
  length = () => call<number>('length', { rid: this.rid });
  /** Removes every key. */
  clear = () => call<null>('clear', { rid: this.rid }).then(() => undefined);
  /** Back to the defaults given at load. */
  reset = () => call<null>('reset', { rid: this.rid }).then(() => undefined);
  /** Writes the file whole; when it fails, the values stay in memory. */
  save = () => call<null>('save', { rid: this.rid }).then(() => undefined);
  /** Reads the file again; when it fails, the values in memory stay. */
  reload = () => call<null>('reload', { rid: this.rid }).then(() => undefined);
}

function resourceId(value: unknown): number {
  if (typeof value !== 'number' || !Number.isInteger(value)) throw 'The settings store answered no resource id.';
  return value;
}
