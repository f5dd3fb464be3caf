// Global hotkeys: their text form (accelerators such as "Alt+Equal"), making one from a key press,
// the checks a new one must pass, how one is shown on this system, reading the stored ones, and
// registering them with the shell one pass at a time.
import * as globalShortcut from '../shell/globalShortcut';

export type HotkeyAction = 'up' | 'down' | 'timer' | 'next' | 'auto';

export const hotkeyActions: readonly { action: HotkeyAction; description: string }[] = [
  { action: 'up', description: 'Count up' },
  { action: 'down', description: 'Count down' },
  { action: 'timer', description: 'Start or pause the timer' },
  { action: 'next', description: 'Next hunt' },
  { action: 'auto', description: 'Auto counting on or off' },
];

/** Each action's accelerator, or null when that hotkey is off. */
export type Hotkeys = Record<HotkeyAction, string | null>;

export const defaultHotkeys: Readonly<Hotkeys> = {
  up: 'Alt+Equal',
  down: 'Alt+Minus',
  timer: 'Alt+KeyT',
  next: 'Alt+BracketRight',
  auto: 'Alt+KeyA',
};

export const modifierOrder = ['Control', 'Alt', 'Shift', 'Super'] as const;

export const hotkeyTexts = {
  unusable: "That key can't be used.",
  needsModifier: "Hold Alt, Ctrl or Super with it, so typing elsewhere isn't caught.",
  reserved: 'The system uses that shortcut. Choose another.',
  taken: 'Another app is using this shortcut. Choose another.',
  usedFor: (what: string) => `Already used for ${what}.`,
} as const;

/** Shortcuts Linux desktops keep for themselves (window switching, closing, locking, the session). */
export const reservedShortcuts: readonly string[] = [
  'Alt+Tab',
  'Alt+Shift+Tab',
  'Alt+F2',
  'Alt+F4',
  'Control+Alt+Delete',
  'Control+Alt+KeyL',
  'Control+Alt+KeyT',
  'Control+Alt+ArrowLeft',
  'Control+Alt+ArrowRight',
  'Super+KeyD',
  'Super+KeyL',
  'Super+Tab',
  'Super+Space',
];

const usableKey =
  /^(Key[A-Z]|Digit[0-9]|Numpad[A-Za-z0-9_]+|F[0-9]{1,2}|Equal|Minus|BracketLeft|BracketRight|Backslash|Semicolon|Quote|Comma|Period|Slash|Backquote|Space|Enter|Tab|ArrowUp|ArrowDown|ArrowLeft|ArrowRight|Home|End|PageUp|PageDown|Insert|Delete)$/;
const modifierKey = /^(Alt|Control|Shift|Meta|OS)(Left|Right)?$/;
const functionKey = /^F([1-9]|1[0-9]|2[0-4])$/;

export function isUsableKey(code: string): boolean {
  return usableKey.test(code) && !modifierKey.test(code);
}

/** The parts of an accelerator: every part but the last, and the last (empty for an empty text). */
export function splitAccelerator(accelerator: string): { modifiers: string[]; key: string } {
  const parts = accelerator.split('+');
  const key = parts.pop() ?? '';
  return { modifiers: parts, key };
}

export interface KeyPress {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

/** The accelerator of a key-down, modifiers in the fixed order; null for keys that cannot be one. */
export function acceleratorFromEvent(event: KeyPress): string | null {
  if (!isUsableKey(event.code)) return null;
  const held = [event.ctrlKey, event.altKey, event.shiftKey, event.metaKey];
  return [...modifierOrder.filter((_, i) => held[i]), event.code].join('+');
}

/** A console as far as hotkey clashes go. */
export interface HotkeyHolder {
  id: string;
  name: string;
  hotkey: string | null;
}

/**
 * Why the accelerator cannot be the hotkey of `action`, or null when it can. Consoles whose
 * hotkey it already is are a clash too, since one key press cannot do two things.
 */
export function checkHotkey(
  hotkeys: Hotkeys,
  action: HotkeyAction | 'input',
  accelerator: string,
  consoles: readonly HotkeyHolder[] = [],
): string | null {
  const { modifiers, key } = splitAccelerator(accelerator);
  if (!isUsableKey(key) || modifiers.some((m) => !(modifierOrder as readonly string[]).includes(m))) {
    return hotkeyTexts.unusable;
  }
  if (!modifiers.some((m) => m !== 'Shift') && !functionKey.test(key)) return hotkeyTexts.needsModifier;
  if (reservedShortcuts.includes(accelerator)) return hotkeyTexts.reserved;
  const other = hotkeyActions.find((a) => a.action !== action && hotkeys[a.action] === accelerator);
  if (other) return hotkeyTexts.usedFor(other.description);
  const console = consoles.find((c) => c.hotkey === accelerator);
  return console ? hotkeyTexts.usedFor(console.name) : null;
}

const modifierLabels: Record<string, string> = { Control: 'Ctrl', Alt: 'Alt', Shift: 'Shift', Super: 'Super' };

const keyLabels: Record<string, string> = {
  Equal: '=',
  Minus: '-',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
  Backquote: '`',
  Space: 'Space',
  Enter: 'Enter',
  Tab: 'Tab',
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
};

function keyLabel(code: string): string {
  if (Object.hasOwn(keyLabels, code)) return keyLabels[code];
  if (code.startsWith('Numpad')) return `Num ${code.slice('Numpad'.length)}`;
  return code.replace(/^(Key|Digit)/, '');
}

/** How a hotkey is shown: "Ctrl", "Alt", "Shift", "Super" and the key, joined by "+". */
export function hotkeyLabel(accelerator: string): string {
  const { modifiers, key } = splitAccelerator(accelerator);
  return [...modifiers.map((m) => modifierLabels[m] ?? m), keyLabel(key)].join('+');
}

/** The stored hotkeys; each action keeps its default unless a usable key or null is stored. */
export function readHotkeys(stored: unknown): Hotkeys {
  const hotkeys: Hotkeys = { ...defaultHotkeys };
  if (typeof stored !== 'object' || stored === null || Array.isArray(stored)) return hotkeys;
  const record = stored as Record<string, unknown>;
  for (const { action } of hotkeyActions) {
    if (!Object.hasOwn(record, action)) continue;
    const value = record[action];
    if (value === null) hotkeys[action] = null;
    else if (typeof value === 'string' && isUsableKey(splitAccelerator(value).key)) hotkeys[action] = value;
  }
  return hotkeys;
}

/** One hotkey to register: what it does ("up" … or "input:" and a console id) and its accelerator. */
export interface HotkeyEntry {
  key: string;
  accelerator: string | null;
}

export type HotkeyProblems = Record<string, string>;

/** What the registration needs of the shell's global-shortcut service. */
export interface ShortcutService {
  register(
    accelerator: string,
    handler: (event: { state: 'Pressed' | 'Released'; press?: string }) => unknown,
  ): Promise<void>;
  unregisterAll(): Promise<void>;
}

export interface HotkeyRegistrar {
  /** `press` hears each press with its delivery id; what it answers settles once the press is saved. */
  registerHotkeys(
    list: readonly HotkeyEntry[],
    press: (key: string, pressId?: string) => unknown,
  ): Promise<HotkeyProblems>;
  unregisterHotkeys(): Promise<void>;
}

/** Registrations and unregistrations over one service, each starting after the previous ended. */
export function createHotkeyRegistrar(service: ShortcutService): HotkeyRegistrar {
  let line: Promise<unknown> = Promise.resolve();
  const inLine = <T>(step: () => Promise<T>): Promise<T> => {
    const run = line.then(step, step);
    line = run.catch(() => {});
    return run;
  };
  return {
    registerHotkeys: (list, press) =>
      inLine(async () => {
        await service.unregisterAll();
        const problems: HotkeyProblems = {};
        for (const { key, accelerator } of list) {
          if (accelerator === null) continue;
          try {
            await service.register(accelerator, (event) =>
              event.state === 'Pressed' ? press(key, event.press) : undefined,
            );
          } catch {
            problems[key] = hotkeyTexts.taken;
          }
        }
        return problems;
      }),
    unregisterHotkeys: () => inLine(() => service.unregisterAll()),
  };
}

const shellRegistrar = createHotkeyRegistrar({
  register: (accelerator, handler) => globalShortcut.register(accelerator, handler),
  unregisterAll: () => globalShortcut.unregisterAll(),
});

export const registerHotkeys = shellRegistrar.registerHotkeys;
export const unregisterHotkeys = shellRegistrar.unregisterHotkeys;
