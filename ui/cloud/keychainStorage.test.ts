import { describe, expect, it } from 'vitest';
import { fakeKeychain } from './testSupport';

describe('keychainStorage', () => {
  it('makes exactly one keychain command call per operation, with the named members', async () => {
    const k = fakeKeychain();
    const { storage, calls } = k;
    await expect(storage.getItem('obs-port')).resolves.toBeNull();
    await expect(storage.setItem('obs-port', '4455')).resolves.toBeUndefined();
    await expect(storage.getItem('obs-port')).resolves.toBe('4455');
    await expect(storage.removeItem('obs-port')).resolves.toBeUndefined();
    expect(calls).toEqual([
      ['keychain_get', { key: 'obs-port' }],
      ['keychain_set', { key: 'obs-port', value: '4455' }],
      ['keychain_get', { key: 'obs-port' }],
      ['keychain_delete', { key: 'obs-port' }],
    ]);
  });

  it("passes the keychain's own error text on as the failure, without retrying", async () => {
    const k = fakeKeychain();
    k.fail('Cannot create an item in a locked collection');
    await expect(k.storage.setItem('obs-password', 'x')).rejects.toBe('Cannot create an item in a locked collection');
    await expect(k.storage.getItem('obs-password')).rejects.toBe('Cannot create an item in a locked collection');
    expect(k.calls).toHaveLength(2);
  });
});
