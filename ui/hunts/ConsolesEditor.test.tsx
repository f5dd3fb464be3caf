// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { memoryDisk } from '../base/settingsFile';
import { AppStateProvider } from '../app/AppStateProvider';
import { ConsolesEditor, newConsoleHotkey, type WindowLabelOf } from './ConsolesEditor';
import type { Input } from '../model/consoles';
import { defaultHotkeys } from '../model/hotkeys';
import { huntIds, rigDeps, settle } from './testSupport';

afterEach(cleanup);

const watch = {
  kind: 'obs',
  source: 'Game Capture',
  regions: [],
  text: { phrase: { id: 'p1', kind: 'wild', template: 'A wild {name} appeared!' } },
};

interface Options {
  consoles?: unknown[];
  /** The label of the window a watch follows now (the shell's answer). */
  windowLabelOf?: WindowLabelOf;
  settings?: unknown;
  /** Active hunts of the user, by index into huntIds; the last of them updated first. */
  hunts?: number[];
}

async function open(options: Options = {}) {
  const disk = memoryDisk();
  await disk.set('setup:user-1', options.consoles ?? []);
  const r = await rigDeps({ session: 'user-1', settings: options.settings, disk });
  for (const [n, at] of (options.hunts ?? [0, 1]).entries())
    r.site.addHunt('user-1', huntIds[at], { form_id: 25 + n }, n);
  const onAuto = vi.fn();
  render(
    <AppStateProvider deps={() => r.deps}>
      <ConsolesEditor onAuto={onAuto} windowLabelOf={options.windowLabelOf} />
    </AppStateProvider>,
  );
  await act(settle);
  const act$ = async (run: () => void) => {
    run();
    await act(settle);
  };
  return {
    r,
    onAuto,
    click: (element: HTMLElement) => act$(() => fireEvent.click(element)),
    press: (code: string, mods: { ctrlKey?: boolean; altKey?: boolean; shiftKey?: boolean } = {}) =>
      act$(() => {
        fireEvent.keyDown(document.activeElement ?? document.body, { code, ...mods });
        fireEvent.keyUp(document.activeElement ?? document.body, { code, ...mods });
      }),
    stored: async () => (await disk.get('setup:user-1')) as Input[],
  };
}

const blocks = () => screen.queryAllByRole('group');
const block = (n: number) => within(blocks()[n]);
const keyOf = (n: number) => block(n).getAllByRole('button')[0];
const nameOf = (n: number) => block(n).getByRole('textbox', { name: 'Name' }) as HTMLInputElement;
const huntOf = (n: number) => block(n).getByRole('combobox', { name: 'Hunt' }) as HTMLSelectElement;
const problemOf = (n: number) => blocks()[n].querySelector('.settings-problem')?.textContent ?? null;
const addButton = () => screen.queryByRole('button', { name: 'Add a console or hunt' });

const consoleWith = (
  id: string,
  name: string,
  hotkey: string | null,
  huntId: string | null = null,
  auto: unknown = null,
) => ({
  id,
  name,
  huntId,
  hotkey,
  auto,
});

describe('ConsolesEditor', () => {
  it('adds consoles with the first free Alt key and the current hunt, at most 8', async () => {
    const s = await open({
      consoles: [consoleWith('c1', 'Switch', 'Alt+Digit1'), consoleWith('c2', '3DS', 'Alt+Digit2')],
      settings: { currentHuntId: huntIds[0] },
    });
    await s.click(addButton()!);
    expect(nameOf(2).value).toBe('Console 3');
    expect(keyOf(2).textContent).toBe('Alt+3');
    expect(huntOf(2).value).toBe(huntIds[0]);
    const added = (await s.stored())[2];
    expect(added).toMatchObject({ name: 'Console 3', huntId: huntIds[0], hotkey: 'Alt+Digit3', auto: null });
    expect(added.id).toMatch(/^[0-9a-f]{8}$/);
    expect(s.r.shell.shortcuts.has('Alt+Digit3')).toBe(true);

    for (let i = 0; i < 5; i++) await s.click(addButton()!);
    expect(blocks()).toHaveLength(8);
    expect(addButton()).toBeNull();
    expect((await s.stored()).map((c) => c.hotkey)).toEqual([1, 2, 3, 4, 5, 6, 7, 8].map((n) => `Alt+Digit${n}`));

    await s.click(block(1).getByRole('button', { name: 'Remove' }));
    expect(blocks()).toHaveLength(7);
    expect((await s.stored()).map((c) => c.name)).not.toContain('3DS');
    await s.click(addButton()!);
    expect(nameOf(7).value).toBe('Console 8');
    expect(keyOf(7).textContent).toBe('Alt+2');
  });

  it.each([
    ['no current hunt takes the first active hunt', [0, 1], huntIds[1]],
    ['no hunt at all leaves the console without one', [], ''],
  ])('a new console with %s', async (_, hunts, shown) => {
    const s = await open({ hunts });
    await s.click(addButton()!);
    expect(huntOf(0).value).toBe(shown);
    expect((await s.stored())[0].huntId).toBe(shown === '' ? null : shown);
  });

  it.each([
    ['the first free key', [], defaultHotkeys, 'Alt+Digit1'],
    ['a key an action holds is skipped', [], { ...defaultHotkeys, up: 'Alt+Digit1' }, 'Alt+Digit2'],
    ['no key once all eight are taken', [1, 2, 3, 4, 5, 6, 7], { ...defaultHotkeys, next: 'Alt+Digit8' }, null],
  ])('newConsoleHotkey gives %s', (_, taken, hotkeys, expected) => {
    const inputs = taken.map((n) => ({
      id: `c${n}`,
      name: `C${n}`,
      huntId: null,
      hotkey: `Alt+Digit${n}`,
      auto: null,
    }));
    expect(newConsoleHotkey(inputs, hotkeys)).toBe(expected);
  });

  it("captures a console's key, keeping the last problem until a key button is clicked or a key accepted", async () => {
    const s = await open({
      consoles: [consoleWith('c1', 'Switch', 'Alt+Digit1'), consoleWith('c2', '3DS', 'Alt+Digit2')],
    });
    await s.click(keyOf(1));
    expect(keyOf(1).textContent).toBe('Press keys…');
    expect(s.r.shell.shortcuts.size).toBe(0);
    await s.press('Equal', { altKey: true });
    expect(problemOf(1)).toBe('Already used for Count up.');
    await s.press('Escape');
    expect(keyOf(1).textContent).toBe('Alt+2');
    expect(problemOf(1)).toBe('Already used for Count up.');
    expect(s.r.shell.shortcuts.size).toBe(7);

    await s.click(keyOf(1));
    expect(problemOf(1)).toBeNull();
    await s.press('Digit1', { altKey: true });
    expect(problemOf(1)).toBe('Already used for Switch.');
    await s.press('Digit9', { ctrlKey: true });
    expect(problemOf(1)).toBeNull();
    expect(keyOf(1).textContent).toBe('Ctrl+9');
    expect((await s.stored())[1].hotkey).toBe('Control+Digit9');
    expect(s.r.shell.shortcuts.has('Control+Digit9')).toBe(true);

    await s.click(keyOf(0));
    await s.press('Delete');
    expect(keyOf(0).textContent).toBe('No key');
    expect((await s.stored())[0].hotkey).toBeNull();
    expect(s.r.shell.shortcuts.has('Alt+Digit1')).toBe(false);
  });

  it('shows a registration problem under its console', async () => {
    const s = await open({
      consoles: [consoleWith('c1', 'Switch', 'Alt+Digit1'), consoleWith('c2', '3DS', 'Control+KeyK')],
    });
    s.r.shell.taken.add('Control+KeyK');
    await s.click(keyOf(0));
    await s.press('Digit7', { altKey: true });
    expect(problemOf(0)).toBeNull();
    expect(problemOf(1)).toBe('Another app is using this shortcut. Choose another.');
  });

  it('stores names as typed and names a blank one by its place when the field is left', async () => {
    const s = await open({ consoles: [consoleWith('c1', 'Switch', null), consoleWith('c2', '3DS', null)] });
    fireEvent.change(nameOf(1), { target: { value: ' Desk PC ' } });
    await act(settle);
    expect((await s.stored())[1].name).toBe(' Desk PC ');
    fireEvent.change(nameOf(1), { target: { value: '   ' } });
    fireEvent.blur(nameOf(1));
    await act(settle);
    expect(nameOf(1).value).toBe('Console 2');
    expect((await s.stored()).map((c) => c.name)).toEqual(['Switch', 'Console 2']);
    expect(nameOf(0).maxLength).toBe(30);
  });

  it('offers the active hunts and keeps a stored hunt that is not one of them', async () => {
    const gone = 'a0000000-0000-4000-8000-0000000000ff';
    const s = await open({
      consoles: [consoleWith('c1', 'Switch', null, gone), consoleWith('c2', '3DS', null, huntIds[0])],
    });
    expect([...huntOf(0).options].map((o) => o.text)).toEqual(['No hunt', 'Form 26 · Red', 'Form 25 · Red']);
    expect(huntOf(0).value).toBe('');
    expect(huntOf(1).value).toBe(huntIds[0]);
    fireEvent.change(nameOf(0), { target: { value: 'Switch 2' } });
    await act(settle);
    expect((await s.stored())[0].huntId).toBe(gone);
    fireEvent.change(huntOf(0), { target: { value: huntIds[1] } });
    fireEvent.change(huntOf(1), { target: { value: '' } });
    await act(settle);
    expect((await s.stored()).map((c) => c.huntId)).toEqual([huntIds[1], null]);
  });

  it('keeps every change made before the screen is drawn again: a hidden page, two changes in one event', async () => {
    const s = await open({ consoles: [consoleWith('c1', 'Switch', 'Alt+Digit1', huntIds[0])] });
    await s.click(keyOf(0));
    // A hidden page draws nothing until it shows, so the screen still holds the consoles as they were.
    const shown = vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden');
    fireEvent.change(huntOf(0), { target: { value: huntIds[1] } });
    await act(settle);
    await s.press('KeyK', { ctrlKey: true });
    shown.mockRestore();
    expect((await s.stored()).map((c) => [c.huntId, c.hotkey])).toEqual([[huntIds[1], 'Control+KeyK']]);
    // Two changes handled before a draw: a new name, and no hunt.
    fireEvent.change(nameOf(0), { target: { value: 'Desk' } });
    fireEvent.change(huntOf(0), { target: { value: '' } });
    await act(settle);
    expect((await s.stored()).map((c) => [c.name, c.huntId])).toEqual([['Desk', null]]);
  });

  it('opens the watch setup of a console, naming the source it watches by its name, never by an id', async () => {
    const screenWatch = (source: string, label?: string) => ({
      ...watch,
      kind: 'screen',
      source,
      ...(label ? { label } : {}),
    });
    // The shell follows the first window, whose title has moved on, and finds none for the second.
    const asked: string[] = [];
    const windowLabelOf: WindowLabelOf = async ({ source, label }, consoleId) => {
      asked.push(`${consoleId} ${source} ${label}`);
      return source === 'window:12582915' ? 'mGBA — Emerald (60.2 fps)' : null;
    };
    const s = await open({
      consoles: [
        consoleWith('c1', 'Switch', null),
        consoleWith('c2', '3DS', null, null, watch),
        consoleWith('c3', 'PC', null, null, screenWatch('window:12582915', 'mGBA — Emerald (59.7 fps)')),
        consoleWith('c4', 'Laptop', null, null, screenWatch('window:12582920', 'mGBA — Emerald (58.1 fps)')),
        consoleWith('c5', 'Old PC', null, null, screenWatch('window:12582916')),
        consoleWith('c6', 'TV', null, null, screenWatch('display:97')),
      ],
      windowLabelOf,
    });
    expect(block(0).getByRole('button', { name: 'Set up auto counting' })).toBeTruthy();
    const labels = [
      'Auto counting: Game Capture',
      'Auto counting: mGBA — Emerald (60.2 fps)',
      'Auto counting: mGBA — Emerald (58.1 fps)',
      'Auto counting: a window',
      'Auto counting: a display',
    ];
    const buttons = [1, 2, 3, 4, 5].map((n) => block(n).getByRole('button', { name: /^Auto counting: / }));
    expect(buttons.map((b) => b.textContent)).toEqual(labels);
    // A label too long for its line is cut at its end; the whole of it is the button's title.
    expect(buttons.map((b) => b.title)).toEqual(labels);
    expect(asked).toHaveLength(5); // each watch once
    await s.click(block(1).getByRole('button', { name: 'Auto counting: Game Capture' }));
    expect(s.onAuto).toHaveBeenCalledWith('c2');
  });

  it('edits two consoles that share an id each on its own', async () => {
    const s = await open({
      consoles: [consoleWith('same', 'Switch', 'Alt+Digit1'), consoleWith('same', '3DS', 'Alt+Digit2')],
    });
    await s.click(block(1).getByRole('button', { name: 'Remove' }));
    expect((await s.stored()).map((c) => c.name)).toEqual(['Switch']);
  });
});
