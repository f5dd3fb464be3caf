// The web layer's one way to the keychain. Each operation is exactly one command call; nothing is
// kept, retried or caught here, so a keychain failure reaches the caller as the command's error text.
import { invoke } from '../shell/ipc';

export interface SecretStorage {
  getItem(key: string): Promise<string | null>;
  setItem(key: string, value: string): Promise<void>;
  removeItem(key: string): Promise<void>;
}

export type Invoke = <T>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export function createKeychainStorage(call: Invoke = invoke): SecretStorage {
  return {
    getItem: (key) => call<string | null>('keychain_get', { key }),
    setItem: async (key, value) => {
      await call('keychain_set', { key, value });
    },
    removeItem: async (key) => {
      await call('keychain_delete', { key });
    },
  };
}

export const keychainStorage: SecretStorage = createKeychainStorage();
