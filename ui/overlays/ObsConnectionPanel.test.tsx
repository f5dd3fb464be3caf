// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import WebSocket from 'ws';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFakeObs, type FakeObs } from '../../tests/obs/fakeObs';
import { obsErrorTexts } from '../obs/obsConnection';

// The shell's side: the keychain commands over a map, and OBS's settings file.
const bridge = vi.hoisted(() => ({
  items: new Map<string, string>(),
  calls: [] as [string, Record<string, unknown>][],
  file: null as unknown,
  keychainFailure: null as string | null,
  // While set, keychain reads wait for it, as with a slow keyring.
  keychainHeld: null as Promise<void> | null,
  // While set, keychain writes wait for it, as with a keyring asking to be unlocked.
  writesHeld: null as Promise<void> | null,
}));

vi.mock('../shell/ipc', () => ({
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    bridge.calls.push([cmd, args]);
    if (cmd === 'obs_settings') return bridge.file;
    if (cmd !== 'keychain_get' && bridge.writesHeld) await bridge.writesHeld;
    if (bridge.keychainFailure !== null) throw bridge.keychainFailure;
    const key = args.key as string;
    if (cmd === 'keychain_get' && bridge.keychainHeld) await bridge.keychainHeld;
    if (cmd === 'keychain_get') return bridge.items.get(key) ?? null;
    if (cmd === 'keychain_set') bridge.items.set(key, args.value as string);
    if (cmd === 'keychain_delete') bridge.items.delete(key);
    return null;
  },
}));

const opened: string[] = [];
class PageSocket extends WebSocket {
  constructor(url: string, protocol: string) {
    super(url, protocol);
    opened.push(url);
  }
}

let fake: FakeObs;

beforeAll(async () => {
  fake = await startFakeObs({ password: 'pw' });
});

afterAll(async () => {
  await fake.stop();
});

beforeEach(() => {
  vi.resetModules();
  vi.stubGlobal('WebSocket', PageSocket);
  bridge.items = new Map();
  bridge.calls = [];
  bridge.file = null;
  bridge.keychainFailure = null;
  bridge.keychainHeld = null;
  bridge.writesHeld = null;
  opened.length = 0;
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

async function showPanel() {
  const { ObsConnectionPanel, obsPanelTexts } = await import('./ObsConnectionPanel');
  render(<ObsConnectionPanel />);
  return obsPanelTexts;
}

const port = () => screen.getByLabelText('Port') as HTMLInputElement;
const password = () => screen.getByLabelText('Password') as HTMLInputElement;
const message = () => document.querySelector('.obs-panel-message');
const settle = () => act(() => new Promise((done) => setTimeout(done, 20)));

async function toggle(open: boolean) {
  const details = document.querySelector('details')!;
  details.open = open;
  fireEvent(details, new Event('toggle'));
  await settle();
}

async function press(name: string, until?: () => unknown) {
  fireEvent.click(screen.getByRole('button', { name }));
  await settle();
  if (until) await vi.waitFor(() => expect(until()).toBeTruthy(), { timeout: 15_000 });
}

const writes = () => bridge.calls.filter(([cmd]) => cmd === 'keychain_set' || cmd === 'keychain_delete');
const type = (field: HTMLInputElement, value: string) => fireEvent.change(field, { target: { value } });

describe('ObsConnectionPanel', () => {
  it('is closed, holding 4455 and no password, until it is opened; each opening fills the stored settings', async () => {
    bridge.items = new Map([
      ['obs-port', '4460'],
      ['obs-password', 'pw'],
    ]);
    const texts = await showPanel();
    expect(document.querySelector('details')!.open).toBe(false);
    expect(screen.getByText(texts.title).tagName).toBe('SUMMARY');
    expect([port().value, password().value, password().type]).toEqual(['4455', '', 'password']);
    await toggle(true);
    expect([port().value, password().value]).toEqual(['4460', 'pw']);
    type(port(), '9999');
    await toggle(false);
    await toggle(true);
    expect(port().value).toBe('4460');
  });

  it("reads OBS's own settings into the fields without storing or connecting, or says it found none", async () => {
    const texts = await showPanel();
    await toggle(true);
    type(port(), '4461');
    await press(texts.read);
    expect(message()?.textContent).toBe(texts.noFile);
    expect(port().value).toBe('4461');

    bridge.file = { port: 4470, password: 'from-file' };
    await press(texts.read);
    expect([port().value, password().value]).toEqual(['4470', 'from-file']);
    expect(message()?.textContent).toBe(texts.noFile);
    expect(writes()).toEqual([]);
    expect(opened).toEqual([]);
  });

  it.each([
    [
      'read from OBS',
      async (texts: { read: string }) => {
        bridge.file = { port: 4470, password: 'from-file' };
        await press(texts.read);
      },
      ['4470', 'from-file'],
    ],
    [
      'typed',
      async () => {
        type(port(), '4461');
        type(password(), 'typed');
      },
      ['4461', 'typed'],
    ],
  ])('keeps what was %s while the first opening still reads a slow keychain, and saves that', async (_, act, kept) => {
    bridge.items = new Map([
      ['obs-port', '4460'],
      ['obs-password', 'old'],
    ]);
    let release = () => {};
    bridge.keychainHeld = new Promise((done) => (release = done));
    const texts = await showPanel();
    await toggle(true);
    await act(texts);
    expect([port().value, password().value]).toEqual(kept);
    release();
    await settle();
    expect([port().value, password().value]).toEqual(kept);
    await press(texts.save, () => message());
    expect(Object.fromEntries(bridge.items)).toEqual({ 'obs-port': kept[0], 'obs-password': kept[1] });
  });

  it('stores the settings and connects with them, saying so, or showing why not', async () => {
    const texts = await showPanel();
    type(port(), ` ${fake.port} `);
    type(password(), 'wrong');
    await press(texts.save, () => message());
    expect(message()?.textContent).toBe(obsErrorTexts.password);
    expect(message()?.classList.contains('is-failure')).toBe(true);

    type(password(), 'pw');
    await press(texts.save, () => message()?.textContent === texts.connected);
    expect(message()?.classList.contains('is-failure')).toBe(false);
    expect(Object.fromEntries(bridge.items)).toEqual({ 'obs-port': String(fake.port), 'obs-password': 'pw' });
    expect(opened).toEqual([`ws://127.0.0.1:${fake.port}`, `ws://127.0.0.1:${fake.port}`]);
  });

  it('stores and uses 4455 for a port of letters, and removes the stored password when the field is empty', async () => {
    bridge.items = new Map([['obs-password', 'old']]);
    const texts = await showPanel();
    type(port(), 'four');
    await press(texts.save, () => message());
    expect(writes()).toEqual([
      ['keychain_set', { key: 'obs-port', value: '4455' }],
      ['keychain_delete', { key: 'obs-password' }],
    ]);
    expect(opened).toEqual(['ws://127.0.0.1:4455']);
  });

  it.each([
    ['left locked', "The keyring that holds Velmora's secrets is locked. Unlock it and try again."],
    [
      'ended while it asked for its password',
      'GDBus.Error:org.freedesktop.DBus.Error.NoReply: Remote peer disconnected',
    ],
    ['frozen', "The keyring didn't answer in time. If it asks for its password, unlock it, then try again."],
    ['failing without a word', ''],
  ])('shows it is saving, then the keyring’s own text, and connects to nothing, with a keyring %s', async (_, text) => {
    const texts = await showPanel();
    let release = () => {};
    bridge.writesHeld = new Promise((done) => (release = done));
    bridge.keychainFailure = text;
    type(port(), String(fake.port));
    await press(texts.save);
    const button = screen.getByRole('button', { name: texts.saving }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    expect(message()).toBeNull();
    release();
    await settle();
    expect(message()?.textContent).toBe(text === '' ? texts.keyringFailed : text);
    expect(message()?.classList.contains('is-failure')).toBe(true);
    expect(message()?.getAttribute('role')).toBe('alert');
    expect(opened).toEqual([]);
    expect((screen.getByRole('button', { name: texts.save }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('shows it is connecting until OBS has answered', async () => {
    const texts = await showPanel();
    await fake.configure({ hello: false });
    try {
      type(port(), String(fake.port));
      type(password(), 'pw');
      await press(texts.save, () => screen.queryByRole('button', { name: texts.connecting }));
      await fake.greet();
      await vi.waitFor(() => expect(message()?.textContent).toBe(texts.connected), { timeout: 15_000 });
      expect(screen.getByRole('button', { name: texts.save })).toBeTruthy();
    } finally {
      await fake.configure({ hello: true });
    }
  });
});
