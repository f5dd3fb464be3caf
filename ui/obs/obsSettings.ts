// How the app reaches OBS Studio's WebSocket server: the port and the password, kept in the
// keychain (never in the settings file) and read once per run; and OBS's own settings, read
// through the shell when the user asks for them.
import { keychainStorage, type Invoke, type SecretStorage } from '../cloud/keychainStorage';
import { invoke } from '../shell/ipc';

export interface ObsSettings {
  /** The WebSocket server's TCP port on the loopback address. */
  port: number;
  /** The server password, or null when none is used. */
  password: string | null;
}

export const defaultObsPort = 4455;

/** The keychain accounts of the connection settings. */
export const obsKeychainAccounts = { port: 'obs-port', password: 'obs-password' } as const;

const decimalNumber = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

/**
 * A port as the user or the keychain wrote it: a decimal number, white space around it ignored;
 * 4455 when the text is empty, not a number or zero. Other numbers are kept as read, so a port
 * that is no valid port fails at the connection, with the connection's own message.
 */
export function readObsPort(text: unknown): number {
  if (typeof text !== 'string') return defaultObsPort;
  const trimmed = text.trim();
  const value = decimalNumber.test(trimmed) ? Number(trimmed) : NaN;
  return Number.isFinite(value) && value !== 0 ? value : defaultObsPort;
}

/** A password as kept: an empty text means none. */
export function readObsPassword(text: unknown): string | null {
  return typeof text === 'string' && text !== '' ? text : null;
}

export interface ObsSettingsStore {
  load(): Promise<ObsSettings>;
  save(settings: ObsSettings): Promise<void>;
  readFile(): Promise<ObsSettings | null>;
}

export interface ObsSettingsStoreOptions {
  storage?: SecretStorage;
  call?: Invoke;
}

/** A failed keychain read counts as a missing item. */
const readOrNull = (read: Promise<string | null>) => read.catch(() => null);

function settingsFromFile(value: unknown): ObsSettings | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const { port, password } = value as Record<string, unknown>;
  if (typeof port !== 'number' || !Number.isInteger(port) || port < 0) return null;
  if (password !== null && typeof password !== 'string') return null;
  return { port, password };
}

export function createObsSettingsStore(options: ObsSettingsStoreOptions = {}): ObsSettingsStore {
  const storage = options.storage ?? keychainStorage;
  const call = options.call ?? invoke;
  let cache: Promise<ObsSettings> | null = null;

  return {
    load() {
      cache ??= Promise.all([
        readOrNull(storage.getItem(obsKeychainAccounts.port)),
        readOrNull(storage.getItem(obsKeychainAccounts.password)),
      ]).then(([port, password]) => ({ port: readObsPort(port), password: readObsPassword(password) }));
      return cache;
    },

    async save(settings) {
      const password = readObsPassword(settings.password);
      cache = Promise.resolve({ port: settings.port, password });
      await storage.setItem(obsKeychainAccounts.port, String(settings.port));
      if (password === null) await storage.removeItem(obsKeychainAccounts.password);
      else await storage.setItem(obsKeychainAccounts.password, password);
    },

    async readFile() {
      try {
        return settingsFromFile(await call<unknown>('obs_settings'));
      } catch {
        return null;
      }
    },
  };
}

const store = createObsSettingsStore();

/** The connection settings of this run: read from the keychain once, then kept. */
export const loadObsSettings = (): Promise<ObsSettings> => store.load();

/**
 * Keeps new connection settings: every later `loadObsSettings` answers them at once, even when the
 * keychain then refuses them; a refusal fails the save with the keychain's own text.
 */
export const saveObsSettings = (settings: ObsSettings): Promise<void> => store.save(settings);

/** OBS's own WebSocket settings from its settings file, or null when they can't be read. */
export const readObsSettingsFile = (): Promise<ObsSettings | null> => store.readFile();
