import { describe, expect, it } from 'vitest';
import type { Invoke } from '../cloud/keychainStorage';
import { fakeKeychain } from '../cloud/testSupport';
import { createObsSettingsStore, readObsPort } from './obsSettings';

const reads = (calls: [string, Record<string, unknown>][]) => calls.filter(([cmd]) => cmd === 'keychain_get');

describe('loadObsSettings', () => {
  it.each([
    ['nothing stored', {}, { port: 4455, password: null }],
    ['a port and a password', { 'obs-port': '4456', 'obs-password': 'pw' }, { port: 4456, password: 'pw' }],
    ['a port that is not a number', { 'obs-port': 'four' }, { port: 4455, password: null }],
    ['port "0"', { 'obs-port': '0' }, { port: 4455, password: null }],
    ['an empty port and an empty password', { 'obs-port': '', 'obs-password': '' }, { port: 4455, password: null }],
  ])('reads %s', async (_, items, want) => {
    const k = fakeKeychain(items);
    await expect(createObsSettingsStore({ storage: k.storage }).load()).resolves.toEqual(want);
  });

  it('reads both accounts once for the whole run, also for callers that ask at the same moment', async () => {
    const k = fakeKeychain({ 'obs-port': '4460' });
    const store = createObsSettingsStore({ storage: k.storage });
    await Promise.all([store.load(), store.load()]);
    await store.load();
    expect(reads(k.calls)).toEqual([
      ['keychain_get', { key: 'obs-port' }],
      ['keychain_get', { key: 'obs-password' }],
    ]);
  });

  it('takes a failed keychain read for a missing item', async () => {
    const k = fakeKeychain({ 'obs-port': '4460', 'obs-password': 'pw' });
    k.fail('The name org.freedesktop.secrets was not provided by any .service files');
    await expect(createObsSettingsStore({ storage: k.storage }).load()).resolves.toEqual({
      port: 4455,
      password: null,
    });
  });
});

describe('saveObsSettings', () => {
  it('stores the port as decimal text, removes an empty password, and answers the new settings from then on', async () => {
    const k = fakeKeychain({ 'obs-port': '4455', 'obs-password': 'old' });
    const store = createObsSettingsStore({ storage: k.storage });
    await store.save({ port: 4456, password: '' });
    expect(k.calls).toEqual([
      ['keychain_set', { key: 'obs-port', value: '4456' }],
      ['keychain_delete', { key: 'obs-password' }],
    ]);
    await expect(store.load()).resolves.toEqual({ port: 4456, password: null });
    expect(reads(k.calls)).toEqual([]);
    await store.save({ port: 4457, password: 'new' });
    expect(Object.fromEntries(k.items)).toEqual({ 'obs-port': '4457', 'obs-password': 'new' });
  });

  it("fails with the keychain's text and stops there, yet the run uses the new settings", async () => {
    const k = fakeKeychain({ 'obs-port': '4455', 'obs-password': 'old' });
    const store = createObsSettingsStore({ storage: k.storage });
    k.fail('Cannot create an item in a locked collection');
    await expect(store.save({ port: 4456, password: null })).rejects.toBe(
      'Cannot create an item in a locked collection',
    );
    expect(k.calls).toEqual([['keychain_set', { key: 'obs-port', value: '4456' }]]);
    await expect(store.load()).resolves.toEqual({ port: 4456, password: null });
  });
});

describe('readObsSettingsFile', () => {
  const answering = (answer: () => unknown) => {
    const calls: string[] = [];
    const call = (async (cmd: string) => {
      calls.push(cmd);
      return answer();
    }) as Invoke;
    return { calls, store: createObsSettingsStore({ storage: fakeKeychain().storage, call }) };
  };

  it.each([
    ['settings', () => ({ port: 4456, password: 'pw' }), { port: 4456, password: 'pw' }],
    ['settings without a password', () => ({ port: 4455, password: null }), { port: 4455, password: null }],
    ['null', () => null, null],
    ['a failure', () => Promise.reject('command obs_settings not found'), null],
    ['something else', () => ({ port: '4455' }), null],
  ])("answers OBS's settings through obs_settings, or null: %s", async (_, answer, want) => {
    const { calls, store } = answering(answer);
    await expect(store.readFile()).resolves.toEqual(want);
    expect(calls).toEqual(['obs_settings']);
  });
});

describe('readObsPort', () => {
  it.each([
    [' 4456 ', 4456],
    ['70000', 70000],
    ['4455.5', 4455.5],
    ['abc', 4455],
    ['0x10', 4455],
    ['', 4455],
    ['0', 4455],
  ])('reads %j as %d', (text, port) => {
    expect(readObsPort(text)).toBe(port);
  });
});
