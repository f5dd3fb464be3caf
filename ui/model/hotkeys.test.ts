import { describe, expect, it } from 'vitest';
import {
  acceleratorFromEvent,
  checkHotkey,
  createHotkeyRegistrar,
  defaultHotkeys,
  hotkeyLabel,
  readHotkeys,
  type ShortcutService,
} from './hotkeys';

const press = (code: string, held: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}) => ({
  code,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  metaKey: false,
  ...held,
});

describe('making and checking hotkeys', () => {
  it('makes accelerators from key presses, modifiers in the fixed order', () => {
    expect(acceleratorFromEvent(press('AltLeft', { altKey: true }))).toBeNull();
    expect(acceleratorFromEvent(press('Escape', { altKey: true }))).toBeNull();
    expect(acceleratorFromEvent(press('KeyQ', { metaKey: true, shiftKey: true }))).toBe('Shift+Super+KeyQ');
    expect(acceleratorFromEvent(press('Digit5', { shiftKey: true, ctrlKey: true, altKey: true }))).toBe(
      'Control+Alt+Shift+Digit5',
    );
  });

  it('answers the first rule each accelerator breaks', () => {
    const cases: [string, string | null][] = [
      ['', "That key can't be used."],
      ['Meta+KeyA', "That key can't be used."],
      ['Alt+Escape', "That key can't be used."],
      ['Shift+KeyA', "Hold Alt, Ctrl or Super with it, so typing elsewhere isn't caught."],
      ['F25', "Hold Alt, Ctrl or Super with it, so typing elsewhere isn't caught."],
      ['F5', null],
      ['Shift+F13', null],
      ['F24', null],
      ['Super+KeyL', 'The system uses that shortcut. Choose another.'],
      ['Alt+F4', 'The system uses that shortcut. Choose another.'],
      ['Shift+Super+KeyQ', null],
      ['Alt+Equal', 'Already used for Count up.'],
      ['Alt+KeyA', 'Already used for Auto counting on or off.'],
    ];
    for (const [accelerator, problem] of cases) {
      expect(checkHotkey(defaultHotkeys, 'down', accelerator), accelerator).toBe(problem);
    }
    expect(checkHotkey(defaultHotkeys, 'up', 'Alt+Equal')).toBeNull();
  });

  it("refuses an action's hotkey that a console already has", () => {
    const consoles = [{ id: 'a1', name: 'Switch', hotkey: 'Control+Digit1' }];
    expect(checkHotkey(defaultHotkeys, 'up', 'Control+Digit1', consoles)).toBe('Already used for Switch.');
  });

  it('shows hotkeys with the names of this system', () => {
    const cases: [string, string][] = [
      ['Alt+KeyT', 'Alt+T'],
      ['Control+Shift+Digit5', 'Ctrl+Shift+5'],
      ['Alt+Numpad1', 'Alt+Num 1'],
      ['F5', 'F5'],
      ['Shift+Super+BracketRight', 'Shift+Super+]'],
      ['Alt+Backquote', 'Alt+`'],
      ['Control+ArrowUp', 'Ctrl+↑'],
    ];
    for (const [accelerator, label] of cases) expect(hotkeyLabel(accelerator)).toBe(label);
  });

  it('reads stored hotkeys over the defaults', () => {
    expect(readHotkeys({ up: null })).toEqual({ ...defaultHotkeys, up: null });
    expect(readHotkeys({ up: 'Alt+Escape', down: 5, timer: 'Control+KeyT', other: 'Alt+KeyX' })).toEqual({
      ...defaultHotkeys,
      timer: 'Control+KeyT',
    });
    expect(readHotkeys('Alt+KeyT')).toEqual(defaultHotkeys);
  });
});

describe('registering hotkeys', () => {
  // A shortcut service whose calls finish when the test says so.
  function service(taken: string[] = []) {
    const log: string[] = [];
    const handlers = new Map<string, (e: { state: 'Pressed' | 'Released' }) => void>();
    let gate: Promise<void> = Promise.resolve();
    let open = () => {};
    const s: ShortcutService = {
      async unregisterAll() {
        log.push('unregister_all');
        await gate;
        handlers.clear();
      },
      async register(accelerator, handler) {
        log.push(`register ${accelerator}`);
        if (taken.includes(accelerator)) throw 'Another app is using ' + accelerator + '.';
        handlers.set(accelerator, handler);
      },
    };
    return {
      s,
      log,
      handlers,
      hold: () => {
        gate = new Promise((resolve) => (open = resolve));
      },
      release: () => open(),
    };
  }

  it('registers passes one after another, reports clashes and routes only presses', async () => {
    const shell = service(['Control+Alt+KeyK']);
    const registrar = createHotkeyRegistrar(shell.s);
    const pressed: string[] = [];
    shell.hold();
    const first = registrar.registerHotkeys(
      [
        { key: 'up', accelerator: 'Alt+Equal' },
        { key: 'down', accelerator: null },
      ],
      (key) => pressed.push(`first ${key}`),
    );
    const second = registrar.registerHotkeys(
      [
        { key: 'up', accelerator: 'Control+Alt+KeyK' },
        { key: 'input:c1', accelerator: 'Alt+Digit1' },
      ],
      (key) => pressed.push(key),
    );
    await Promise.resolve();
    expect(shell.log).toEqual(['unregister_all']);
    shell.release();
    expect(await first).toEqual({});
    expect(await second).toEqual({ up: 'Another app is using this shortcut. Choose another.' });
    expect(shell.log).toEqual([
      'unregister_all',
      'register Alt+Equal',
      'unregister_all',
      'register Control+Alt+KeyK',
      'register Alt+Digit1',
    ]);
    shell.handlers.get('Alt+Digit1')!({ state: 'Pressed' });
    shell.handlers.get('Alt+Digit1')!({ state: 'Released' });
    expect(pressed).toEqual(['input:c1']);
  });

  it('fails the whole pass when the shortcuts cannot be taken away, and keeps the line going', async () => {
    let failing = true;
    const registrar = createHotkeyRegistrar({
      unregisterAll: async () => {
        if (failing) throw 'no X display';
      },
      register: async () => {},
    });
    await expect(registrar.registerHotkeys([{ key: 'up', accelerator: 'Alt+Equal' }], () => {})).rejects.toBe(
      'no X display',
    );
    failing = false;
    await expect(registrar.registerHotkeys([{ key: 'up', accelerator: 'Alt+Equal' }], () => {})).resolves.toEqual({});
  });
});
