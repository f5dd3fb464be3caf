// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { memoryDisk } from '../base/settingsFile';
import { installKeyWatch } from '../shell/keyState';
import { AppStateProvider } from '../app/AppStateProvider';
import { deferred, fakeBridge } from './fakeBridge.testdata';
import { defaultHotkeys } from '../model/hotkeys';
import { SettingsScreen } from './SettingsScreen';
import { huntIds, rigDeps, settle } from './testSupport';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

interface Options {
  settings?: unknown;
  consoles?: unknown[];
  /** The launch-at-login service: its state, or a question that never answers or fails. */
  launch?: boolean | 'pending' | 'fails';
}

/** The screen over a signed-in user's application state, with the shell's services behind the bridge. */
async function open(options: Options = {}) {
  const disk = memoryDisk();
  if (options.consoles) await disk.set('setup:user-1', options.consoles);
  const r = await rigDeps({ session: 'user-1', settings: options.settings, disk });
  r.site.addHunt('user-1', huntIds[0], { form_id: 25 });
  let launch = options.launch ?? false;
  const update = { offered: null as unknown, installs: true, gate: Promise.resolve() };
  const bridge = fakeBridge({
    'plugin:app|version': () => '0.3.1',
    'plugin:autostart|is_enabled': () => {
      if (launch === 'pending') return new Promise(() => {});
      if (launch === 'fails') throw 'no autostart folder';
      return launch;
    },
    'plugin:autostart|enable': () => {
      if (launch === 'fails') throw 'read-only folder';
      launch = true;
    },
    'plugin:autostart|disable': () => {
      launch = false;
    },
    'plugin:updater|check': () => update.offered,
    'plugin:updater|download_and_install': async () => {
      await update.gate;
      if (!update.installs) throw 'bad signature';
    },
    'plugin:process|restart': () => null,
  });
  const props = { onBack: vi.fn(), onOverlays: vi.fn(), onAuto: vi.fn() };
  let close = () => {};
  function Host() {
    const [shown, setShown] = useState(true);
    close = () => setShown(false);
    return shown ? <SettingsScreen {...props} /> : null;
  }
  render(
    <AppStateProvider deps={() => r.deps}>
      <Host />
    </AppStateProvider>,
  );
  await act(settle);
  const press = async (
    code: string,
    mods: { ctrlKey?: boolean; altKey?: boolean; shiftKey?: boolean; metaKey?: boolean } = {},
  ) => {
    const target = document.activeElement ?? document.body;
    fireEvent.keyDown(target, { code, ...mods });
    fireEvent.keyUp(target, { code, ...mods });
    await act(settle);
  };
  const click = async (element: HTMLElement) => {
    fireEvent.click(element);
    await act(settle);
  };
  const stored = async () => (await disk.get('settings')) as { hotkeys: Record<string, string | null> } | undefined;
  return {
    r,
    bridge,
    props,
    update,
    press,
    click,
    stored,
    launchState: () => launch,
    close: () =>
      act(async () => {
        close();
        await settle();
      }),
  };
}

const row = (name: string) => within(screen.getByRole('group', { name }));
const keyButton = (name: string) => row(name).getAllByRole('button')[0];
const problemOf = (name: string) =>
  screen.getByRole('group', { name }).querySelector('.settings-problem')?.textContent ?? null;
const toggle = (name: string) => screen.getByRole('checkbox', { name }) as HTMLInputElement;

describe('SettingsScreen hotkeys', () => {
  it('captures a key from a press, pausing the global hotkeys and keeping the press from the page', async () => {
    const s = await open();
    const pageSaw = vi.fn();
    window.addEventListener('keydown', pageSaw);
    expect(s.r.shell.shortcuts.has('Alt+Equal')).toBe(true);
    expect(keyButton('Count up').textContent).toBe('Alt+=');

    await s.click(keyButton('Count up'));
    expect(keyButton('Count up').textContent).toBe('Press keys…');
    expect(screen.getByText('Esc cancels · Delete clears it.')).toBeTruthy();
    expect(s.r.shell.shortcuts.size).toBe(0);

    await s.press('ShiftLeft', { shiftKey: true });
    expect(problemOf('Count up')).toBeNull();
    await s.press('KeyA', { shiftKey: true });
    expect(problemOf('Count up')).toBe("Hold Alt, Ctrl or Super with it, so typing elsewhere isn't caught.");
    await s.press('KeyT', { altKey: true });
    expect(problemOf('Count up')).toBe('Already used for Start or pause the timer.');
    expect(keyButton('Count up').textContent).toBe('Press keys…');

    await s.press('KeyU', { ctrlKey: true });
    expect(keyButton('Count up').textContent).toBe('Ctrl+U');
    expect(problemOf('Count up')).toBeNull();
    expect(screen.queryByText('Esc cancels · Delete clears it.')).toBeNull();
    expect((await s.stored())?.hotkeys.up).toBe('Control+KeyU');
    expect([...s.r.shell.shortcuts.keys()]).toEqual([
      'Control+KeyU',
      'Alt+Minus',
      'Alt+KeyT',
      'Alt+BracketRight',
      'Alt+KeyA',
    ]);
    expect(pageSaw).not.toHaveBeenCalled();
    window.removeEventListener('keydown', pageSaw);
  });

  it('captures Super from the Super key itself, since the desktop reports no metaKey with it', async () => {
    const uninstall = installKeyWatch(window);
    try {
      const s = await open();
      await s.click(keyButton('Start or pause the timer'));
      fireEvent.keyDown(document.body, { code: 'MetaLeft', key: 'Meta' });
      await s.press('KeyK');
      fireEvent.keyUp(document.body, { code: 'MetaLeft', key: 'Meta' });
      await act(settle);
      expect(problemOf('Start or pause the timer')).toBeNull();
      expect(keyButton('Start or pause the timer').textContent).toBe('Super+K');
      expect((await s.stored())?.hotkeys.timer).toBe('Super+KeyK');
      expect(s.r.shell.shortcuts.has('Super+KeyK')).toBe(true);
    } finally {
      uninstall();
    }
  });

  it('shows a long hotkey whole, breaking only after a "+", with its whole text as the title', async () => {
    const s = await open({ settings: { hotkeys: { up: 'Control+Alt+Shift+Super+NumpadDecimal', down: null } } });
    const up = keyButton('Count up');
    expect(up.textContent).toBe('Ctrl+Alt+Shift+Super+Num Decimal');
    expect(up.title).toBe('Ctrl+Alt+Shift+Super+Num Decimal');
    // The places where the label may break: after each "+".
    expect([...up.childNodes].map((n) => (n.nodeName === 'WBR' ? '|' : n.textContent)).join('')).toBe(
      'Ctrl+|Alt+|Shift+|Super+|Num Decimal',
    );
    expect(keyButton('Count down').title).toBe('Not set');
    await s.click(up);
    expect(up.textContent).toBe('Press keys…');
  });

  it('cancels with Escape, clears with Delete or Backspace, and resets to the defaults', async () => {
    const s = await open({ settings: { hotkeys: { ...defaultHotkeys, next: 'Control+KeyN' } } });
    await s.click(keyButton('Next hunt'));
    await s.press('KeyQ', { shiftKey: true });
    await s.press('Escape');
    expect(keyButton('Next hunt').textContent).toBe('Ctrl+N');
    expect(problemOf('Next hunt')).toBeNull();
    expect(s.r.shell.shortcuts.has('Control+KeyN')).toBe(true);

    for (const [name, code] of [
      ['Count down', 'Delete'],
      ['Next hunt', 'Backspace'],
    ]) {
      await s.click(keyButton(name));
      await s.press(code);
      expect(keyButton(name).textContent).toBe('Not set');
    }
    expect((await s.stored())?.hotkeys).toMatchObject({ down: null, next: null });
    expect([...s.r.shell.shortcuts.keys()]).toEqual(['Alt+Equal', 'Alt+KeyT', 'Alt+KeyA']);

    // A capture in progress goes on through a reset.
    await s.click(keyButton('Auto counting on or off'));
    await s.click(screen.getByRole('button', { name: 'Reset to defaults' }));
    expect(keyButton('Count down').textContent).toBe('Alt+-');
    expect(keyButton('Auto counting on or off').textContent).toBe('Press keys…');
    await s.press('Escape');
    expect((await s.stored())?.hotkeys).toEqual(defaultHotkeys);
    expect(s.r.shell.shortcuts.size).toBe(5);
  });

  it("refuses a console's key and shows registration problems under their rows", async () => {
    const s = await open({ consoles: [{ id: 'c1', name: 'Switch', huntId: null, hotkey: 'Control+Digit1' }] });
    await s.click(keyButton('Start or pause the timer'));
    await s.press('Digit1', { ctrlKey: true });
    expect(problemOf('Start or pause the timer')).toBe('Already used for Switch.');
    await s.press('Escape');
    expect(problemOf('Start or pause the timer')).toBeNull();

    // Keys another app holds: the registration's problems, until a capture shows its own.
    s.r.shell.taken.add('Alt+KeyZ');
    s.r.shell.taken.add('Alt+KeyA');
    await s.click(keyButton('Count up'));
    await s.press('KeyZ', { altKey: true });
    const taken = 'Another app is using this shortcut. Choose another.';
    expect(problemOf('Count up')).toBe(taken);
    expect(problemOf('Auto counting on or off')).toBe(taken);
    await s.click(keyButton('Count up'));
    await s.press('KeyA', { altKey: true });
    expect(problemOf('Count up')).toBe('Already used for Auto counting on or off.');
    expect(problemOf('Auto counting on or off')).toBe(taken);
  });
});

describe('SettingsScreen captures', () => {
  it('runs one capture at a time across the hotkeys and the consoles, and gives the keys back on leaving', async () => {
    const s = await open({ consoles: [{ id: 'c1', name: 'Switch', huntId: null, hotkey: null }] });
    await s.click(keyButton('Count up'));
    await s.press('KeyA', { shiftKey: true });
    expect(problemOf('Count up')).not.toBeNull();
    await s.click(within(screen.getByRole('group', { name: 'Switch' })).getByRole('button', { name: 'No key' }));
    expect(keyButton('Count up').textContent).toBe('Alt+=');
    expect(problemOf('Count up')).toBeNull();
    await s.press('KeyK', { ctrlKey: true });
    expect(screen.getByRole('button', { name: 'Ctrl+K' })).toBeTruthy();
    expect((await s.stored())?.hotkeys.up ?? 'Alt+Equal').toBe('Alt+Equal');
    expect(s.r.shell.shortcuts.size).toBe(6);

    await s.click(keyButton('Next hunt'));
    expect(s.r.shell.shortcuts.size).toBe(0);
    await s.close();
    expect(s.r.shell.shortcuts.size).toBe(6);
  });
});

describe('SettingsScreen options, account and version', () => {
  it('stores the counting options at once and keeps the window on top', async () => {
    const s = await open();
    await s.click(toggle('Click sound on each count'));
    await s.click(toggle('Keep this window on top'));
    expect(await s.r.disk.get('settings')).toMatchObject({ sound: true, onTop: true });
    expect(s.r.shell.onTop.at(-1)).toBe(true);
    await s.click(toggle('Keep this window on top'));
    expect(s.r.shell.onTop.at(-1)).toBe(false);
    expect(toggle('Click sound on each count').checked).toBe(true);
  });

  it.each([
    ['pending', null],
    ['fails', false],
    [true, true],
  ] as const)('shows launch at login once the service answers (%s)', async (launch, shown) => {
    await open({ launch });
    const box = screen.queryByRole('checkbox', { name: 'Open Velmora when you log in' }) as HTMLInputElement | null;
    expect(box?.checked ?? null).toBe(shown);
  });

  it('turns launch at login on and off, showing what the service reports afterwards', async () => {
    const s = await open({ launch: false });
    await s.click(toggle('Open Velmora when you log in'));
    expect(s.launchState()).toBe(true);
    expect(toggle('Open Velmora when you log in').checked).toBe(true);
    await s.click(toggle('Open Velmora when you log in'));
    expect(toggle('Open Velmora when you log in').checked).toBe(false);
    expect(s.bridge.calls.map((c) => c.cmd).filter((c) => c.startsWith('plugin:autostart'))).toEqual([
      'plugin:autostart|is_enabled',
      'plugin:autostart|enable',
      'plugin:autostart|is_enabled',
      'plugin:autostart|disable',
      'plugin:autostart|is_enabled',
    ]);
  });

  it('shows the account and the version, signs out, and reaches the overlays and back', async () => {
    const s = await open();
    expect(screen.getByText('user-1@example.com')).toBeTruthy();
    expect(screen.getByText('Velmora 0.3.1')).toBeTruthy();
    await s.click(screen.getByRole('button', { name: 'Manage overlays' }));
    await s.click(screen.getByRole('button', { name: '← Back' }));
    expect(s.props.onOverlays).toHaveBeenCalledTimes(1);
    expect(s.props.onBack).toHaveBeenCalledTimes(1);
    await s.click(screen.getByRole('button', { name: 'Sign out' }));
    expect(screen.queryByText('user-1@example.com')).toBeNull();
    expect(s.r.shell.shortcuts.size).toBe(0);
  });
});

describe('SettingsScreen updates', () => {
  it('says so when there is no update', async () => {
    await open();
    fireEvent.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(screen.getByRole('status').textContent).toBe('Looking…');
    await act(settle);
    expect(screen.getByRole('status').textContent).toBe('You have the latest version.');
    expect(screen.queryByRole('button', { name: 'Check for updates' })).toBeNull();
  });

  it('installs an update after the queue had its chance, and shows a failed install', async () => {
    const s = await open();
    s.update.offered = { rid: 7, currentVersion: '0.3.1', version: '0.4.0', notes: '', date: '' };
    s.update.installs = false;
    const install = deferred<void>();
    s.update.gate = install.promise;
    await s.click(screen.getByRole('button', { name: 'Check for updates' }));
    expect(screen.getByRole('status').textContent).toBe('Installing 0.4.0…');
    install.resolve();
    await act(settle);
    expect(screen.getByRole('status').textContent).toBe("The update didn't install. Try again later.");
    expect(s.bridge.calls.find((c) => c.cmd === 'plugin:updater|download_and_install')?.args).toEqual({ rid: 7 });
    expect(s.bridge.called('plugin:process|restart')).toBe(0);
  });

  it('brings the button back when the install answers nothing', async () => {
    const s = await open();
    s.update.offered = { rid: 7, currentVersion: '0.3.1', version: '0.4.0', notes: '', date: '' };
    await s.click(screen.getByRole('button', { name: 'Check for updates' }));
    await act(settle);
    expect(s.bridge.called('plugin:process|restart')).toBe(1);
    expect(screen.getByRole('button', { name: 'Check for updates' })).toBeTruthy();
  });
});
