// @vitest-environment jsdom
// The watch setup screen over a signed-in user's application state against a real velmora-site
// and the fake obs-websocket server, with the desktop's window, its pictures and the capture
// permission behind the bridge; time is the test's.
import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { solidGrid, type Rgb } from '../capture/pictureFakes.testdata';
import {
  fakeDesktop,
  gameWindow,
  instanceOf,
  openOn,
  startWorld,
  stopWorld,
  withPageFakes,
  type Invoke,
  type OpenOptions,
  type World,
} from '../../app/watchSetupRig.testdata';
import { sceneGrid, textBox } from '../regions/suggestScene.testdata';
import { decodeReference, encodeReference, type WatchRegion, type WatchSettings } from '../../model/watchSettings';
import { WatchSetupScreen } from './WatchSetupScreen';

const bridge = vi.hoisted(() => ({
  invoke: null as null | ((cmd: string, args: Record<string, unknown>) => Promise<unknown>),
}));
vi.mock('../../shell/ipc', () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) => bridge.invoke!(cmd, args),
  reuseFrameMemory: () => {},
}));

let world: World;
beforeAll(async () => {
  world = await startWorld();
}, 30_000);
afterAll(() => stopWorld(world));
withPageFakes(() => world);

// The game window: grass, and during an encounter a red Pokémon in the middle (x 25–75 %, y 22–72 %).
const grass: Rgb = [47, 143, 58];
const red: Rgb = [216, 58, 46];
const overworld = () => () => grass;
const encounter = () => (x: number, y: number) => (x >= 8 && x < 24 && y >= 4 && y < 13 ? red : grass);
const middle = { x: 0.3, y: 0.3, w: 0.4, h: 0.3 };

const region = (n: number, changes: Partial<WatchRegion> = {}): WatchRegion => ({
  id: `region0${n}`,
  name: `Box ${n}`,
  box: middle,
  reference: encodeReference(solidGrid(red)),
  enabled: true,
  countsFor: null,
  ...changes,
});
const boxWatch = (changes: Partial<WatchSettings> = {}): WatchSettings => ({
  kind: 'screen',
  source: gameWindow.id,
  label: gameWindow.label,
  regions: [region(1)],
  shiny: null,
  text: null,
  threshold: 0.1,
  cooldownMs: 3000,
  paused: false,
  ...changes,
});
const wild = { id: 'frlg-wild', kind: 'wild' as const, template: 'Wild {pokemon} appeared!' };

async function openScreen(options: OpenOptions = {}) {
  const { desktop, invoke } = fakeDesktop(world.obs.port);
  desktop.picture = overworld;
  bridge.invoke = invoke as Invoke;
  const onBack = vi.fn();
  const rig = await openOn(world, (inputId) => <WatchSetupScreen inputId={inputId} onBack={onBack} />, options);
  await advance(10);
  return { ...rig, desktop, onBack };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const click = async (element: HTMLElement) => {
  fireEvent.click(element);
  await advance(0);
};
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const hasButton = (name: string | RegExp) => screen.queryByRole('button', { name }) !== null;
const text = (pattern: string | RegExp) => screen.queryByText(pattern);
const watchList = () => screen.getByRole('combobox', { name: 'Watch' }) as HTMLSelectElement;
const choose = async (value: string) => {
  fireEvent.change(watchList(), { target: { value } });
  await advance(10);
};
const problem = () => document.querySelector('.screen-problem')?.textContent ?? null;
const steps = () =>
  [...document.querySelectorAll('.watch-setup-step')].map((s) => `${s.textContent}:${s.className.split('is-')[1]}`);

/** Drags on the picture from one point to another, as fractions of it. */
async function drag(from: [number, number], to: [number, number]) {
  const area = document.querySelector('.box-editor') as HTMLElement;
  area.getBoundingClientRect = () => ({ left: 0, top: 0, width: 320, height: 180 }) as DOMRect;
  const at = ([x, y]: [number, number]) => ({ clientX: x * 320, clientY: y * 180, pointerId: 1 });
  fireEvent.pointerDown(area, at(from));
  fireEvent.pointerMove(area, at(to));
  fireEvent.pointerUp(area, at(to));
  await advance(0);
}

describe('WatchSetupScreen opening', () => {
  it('opens a console watching boxes in boxes mode on its source, measuring its boxes on the live picture', async () => {
    const s = await openScreen({ auto: boxWatch() });
    const title = screen.getByRole('heading', { level: 1 });
    // The console's name may be cut at the bar's end: the whole title shows on hover.
    expect([title.textContent, title.title]).toEqual(['Auto · Switch', 'Auto · Switch']);
    expect(watchList().value).toBe('screen:window:7');
    expect(document.querySelector('.box-editor-picture')!.getAttribute('src')).toMatch(/^data:image\/jpeg;base64,/);
    expect(screen.getByRole('img', { name: 'Not matching now' })).toBeTruthy();
    expect(text('Not matching.')).toBeTruthy();

    s.desktop.picture = encounter;
    await advance(300);
    expect(screen.getByRole('img', { name: 'Matches now' })).toBeTruthy();
    expect(text('Matches: this would count.')).toBeTruthy();
    expect(document.querySelector('.box-editor-mark')!.className).toContain('is-matching');
    expect(steps()).toEqual(['✓Pick what to watch:done', '✓Show it encounters:done', '✓Check the box:done']);
    expect(document.querySelector('.watch-setup-ready')!.textContent).toBe(
      'Ready. Turn on Auto counting on the counter, or press Alt+A, and it counts each time the box matches.',
    );

    // A window that is gone is a problem until its next picture.
    s.desktop.picture = () => null;
    await advance(300);
    expect(problem()).toBe('No picture of that window or display. Is it open?');
    s.desktop.picture = overworld;
    await advance(300);
    expect(problem()).toBeNull();

    await click(button('← Back'));
    expect(s.onBack).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['no watch', null, ''],
    ['a text rule', boxWatch({ regions: [], text: { phrase: wild, autoTrack: true } }), 'screen:window:7'],
  ])('opens a console with %s in text mode', async (_, auto, value) => {
    await openScreen({ auto });
    expect(watchList().value).toBe(value);
    expect(document.querySelector('.watch-setup-steps')).toBeNull();
    expect(document.querySelector('.read-screen') !== null).toBe(value !== '');
  });

  it('lists OBS’s video sources and the windows, and keeps a saved source that is gone choosable', async () => {
    await world.obs.addInput({ inputName: 'Game capture', inputKind: 'v4l2_input' });
    await world.obs.addInput({ inputName: 'Mic', inputKind: 'pulse_input_capture' });
    await openScreen({
      auto: boxWatch({ kind: 'obs', source: 'Old capture', label: null, text: { phrase: wild, autoTrack: true } }),
    });
    const groups = [...watchList().children].map((c) =>
      c.tagName === 'OPTGROUP'
        ? [(c as HTMLOptGroupElement).label, [...c.children].map((o) => o.textContent)]
        : c.textContent,
    );
    expect(groups).toEqual([
      'Choose…',
      'Old capture (not found now)',
      ['OBS sources', ['Game capture']],
      ['Windows and displays', ['Game — Route 1']],
    ]);
    expect(watchList().value).toBe('obs:Old capture');
    expect(text(/^No OBS sources/)).toBeNull();
  });

  /** The windows and displays of the Watch list (the saved one among them), the chosen one marked. */
  const listed = () =>
    [...watchList().options]
      .filter((o) => o.value !== '' && !o.value.startsWith('obs:'))
      .map((o) => `${o.selected ? '> ' : ''}${o.textContent} (${o.value})`);
  const otherGame = { id: 'window:8', label: 'Game — Route 2' };

  it.each([
    [
      'opened again under a new id',
      [{ id: 'window:9', label: 'Game — Route 1' }, otherGame],
      'window:9',
      'Game — Route 1',
    ],
    [
      'renamed by its program',
      [{ id: 'window:7', label: 'Game — Route 1 (59.7 fps)' }, otherGame],
      'window:7',
      'Game — Route 1 (59.7 fps)',
    ],
  ])(
    'takes the window the saved watch follows, %s, for the saved source, keeping its boxes',
    async (_, targets, id, label) => {
      const { desktop, invoke } = fakeDesktop(world.obs.port);
      desktop.targets = targets;
      desktop.targetOf = (asked, askedLabel) => (asked === 'window:7' && askedLabel === 'Game — Route 1' ? id : null);
      bridge.invoke = invoke as Invoke;
      const s = await openOn(world, (inputId) => <WatchSetupScreen inputId={inputId} onBack={() => {}} />, {
        auto: boxWatch(),
      });
      await advance(10);
      expect(listed()).toEqual([
        `> ${label} · process 100 (screen:${id})`,
        'Game — Route 2 · process 101 (screen:window:8)',
      ]);
      expect(text(/not found now/)).toBeNull();
      expect(text(/^A box here replaces/)).toBeNull();
      expect(screen.getAllByRole('textbox', { name: 'Box name' })).toHaveLength(1);
      // It is watched as saved: the shell follows the window for the saved id and label.
      expect(desktop.calls.filter((c) => c.cmd === 'capture_frame').at(-1)!.args).toMatchObject({
        id: 'window:7',
        label: 'Game — Route 1',
      });

      // A box added there keeps the saved source and the first box.
      await click(button('Add a box'));
      await click(button('Freeze and draw it myself'));
      await drag([0.1, 0.1], [0.3, 0.3]);
      await click(button('Use this box'));
      expect(s.console().auto).toMatchObject({ source: 'window:7', label: 'Game — Route 1' });
      expect(s.console().auto!.regions.map((r) => r.name)).toEqual(['Box 1', 'Box 2']);

      // Another window is another source.
      await choose('screen:window:8');
      expect(
        text('A box here replaces auto counting on Game — Route 1 (2 boxes). The matching rules carry over.'),
      ).toBeTruthy();
    },
  );

  it('lists every window beside the saved one not found now, and points the watch at the game opened again', async () => {
    const { desktop, invoke } = fakeDesktop(world.obs.port);
    // The game closed; the program's settings window now has its id, and the game opened again.
    desktop.targets = [
      { id: 'window:7', label: 'Game — Settings' },
      { id: 'window:8', label: 'Notes — Route 1' },
      { id: 'window:9', label: 'Game — Route 1 (31.0 fps)' },
    ];
    desktop.targetOf = (id) => (id === 'window:7' ? null : id);
    desktop.sameGame = { 'window:9': ['c0ffee01'] };
    desktop.following = { 'window:9': ['c0ffee02'] };
    bridge.invoke = invoke as Invoke;
    const s = await openOn(world, (inputId) => <WatchSetupScreen inputId={inputId} onBack={() => {}} />, {
      auto: boxWatch({ shiny: { box: middle, level: 'careful' }, threshold: 0.07 }),
    });
    await advance(10);
    expect(listed()).toEqual([
      '> Game — Route 1 (not found now) (saved:window)',
      'Game — Settings · process 100 (screen:window:7)',
      'Notes — Route 1 (screen:window:8)',
      'Game — Route 1 (31.0 fps) · process 102 · followed by another console (screen:window:9)',
    ]);
    expect(screen.getAllByRole('textbox', { name: 'Box name' })).toHaveLength(1);
    // The saved watch is seen as the console counts it.
    expect(desktop.calls.filter((c) => c.cmd === 'capture_frame').at(-1)!.args).toMatchObject({
      ...gameWindow,
      watch: 'c0ffee01',
    });

    // The window now under the saved id, or another program's, is another source.
    for (const other of ['screen:window:7', 'screen:window:8']) {
      await choose(other);
      expect(text('A box here replaces auto counting on Game — Route 1. The matching rules carry over.')).toBeTruthy();
      expect(s.console().auto).toMatchObject({ source: 'window:7', label: 'Game — Route 1' });
    }
    // The game's window: the watch follows it, with its boxes, shiny box and rules, and the evidence
    // of its instance; it says it takes the window from the console that followed it.
    await choose('screen:window:9');
    const pointed = { ...boxWatch({ shiny: { box: middle, level: 'careful' }, threshold: 0.07 }) };
    expect(s.console().auto).toEqual({
      ...pointed,
      source: 'window:9',
      label: 'Game — Route 1 (31.0 fps)',
      instance: instanceOf('window:9'),
    });
    expect(text(/^another console followed this window/)).toBeTruthy();
    expect((await s.stored()).auto).toEqual(s.console().auto);
    expect(listed()).toEqual([
      'Game — Settings · process 100 (screen:window:7)',
      'Notes — Route 1 (screen:window:8)',
      '> Game — Route 1 (31.0 fps) · process 102 · followed by another console (screen:window:9)',
    ]);
    expect(text(/^A box here replaces/)).toBeNull();
    expect(screen.getAllByRole('textbox', { name: 'Box name' })).toHaveLength(1);
    await advance(300);
    expect(desktop.calls.filter((c) => c.cmd === 'capture_frame').at(-1)!.args).toMatchObject({
      id: 'window:9',
      label: 'Game — Route 1 (31.0 fps)',
      watch: 'c0ffee01',
    });
  });

  it('says when OBS has no sources, and asks for pictures of the screen only when they are not allowed', async () => {
    await world.obs.quit();
    const { desktop, invoke } = fakeDesktop(world.obs.port);
    desktop.allowed = { quiet: false, asked: false };
    bridge.invoke = invoke as Invoke;
    await openOn(world, (inputId) => <WatchSetupScreen inputId={inputId} onBack={() => {}} />);
    await advance(10);
    expect(
      text('No OBS sources: is OBS open and connected (Settings → Manage overlays → OBS connection)?'),
    ).toBeTruthy();
    expect(desktop.calls.some((c) => c.cmd === 'capture_targets')).toBe(false);

    await click(button('Watch a window or the screen instead'));
    // No settings pane lets an X display be reached: the note says what the user can do, with no button.
    const note = document.querySelector('.source-picker-note:last-child')!;
    expect(note.textContent).toBe(
      "Velmora can't reach the X display, so it can't watch windows or displays. Log in to an X11 session and reopen the app, or watch the game through an OBS source.",
    );
    expect(within(note as HTMLElement).queryByRole('button')).toBeNull();

    desktop.allowed.asked = true;
    await click(button('Watch a window or the screen instead'));
    expect(hasButton('Watch a window or the screen instead')).toBe(false);
    expect([...watchList().querySelectorAll('optgroup')].map((g) => g.label)).toEqual(['Windows and displays']);
  });
});

describe('WatchSetupScreen drawing a box', () => {
  it('draws a box on the frozen picture, refusing one too small, and replaces the watch of another source', async () => {
    const old = boxWatch({
      kind: 'obs',
      source: 'Old capture',
      label: null,
      regions: [region(1), region(2)],
      shiny: { box: middle, level: 'careful' },
      threshold: 0.05,
      cooldownMs: 4000,
      paused: true,
    });
    const s = await openScreen({ auto: old });
    // The picture is asked of the fake OBS over a real connection.
    await vi.waitFor(() => expect(problem()).toBe("No picture from OBS. Is the source in a scene that's on air?"), {
      timeout: 15_000,
    });

    await choose('screen:window:7');
    expect(
      text('A box here replaces auto counting on Old capture (2 boxes). The matching rules carry over.'),
    ).toBeTruthy();
    expect(
      text(
        'Let the app find what to watch while you count three encounters, or freeze on one and draw a box yourself.',
      ),
    ).toBeTruthy();
    expect(steps()).toEqual(['✓Pick what to watch:done', '2Show it encounters:current', '3Check the box:later']);
    s.desktop.picture = encounter;
    await advance(300);
    expect(problem()).toBeNull();

    await click(button('Freeze and draw it myself'));
    expect(text('Drag a box round something that shows once per encounter, like the battle text box.')).toBeTruthy();
    expect(steps()[2]).toBe('3Check the box:current');
    s.desktop.picture = overworld; // frozen: the picture stays as it was
    await advance(600);
    await drag([0.4, 0.4], [0.41, 0.6]);
    await click(button('Use this box'));
    expect(problem()).toBe('Draw a box round the part that shows the encounter.');
    expect(s.console().auto).toEqual(old);

    await drag([0.7, 0.6], [0.3, 0.3]);
    expect(document.querySelector('.box-editor-mark.is-drawn')).toBeTruthy();
    await click(button('Use this box'));
    expect(problem()).toBeNull();
    const saved = s.console().auto!;
    expect(saved).toEqual({
      kind: 'screen',
      source: 'window:7',
      label: 'Game — Route 1',
      instance: instanceOf('window:7'), // the chosen window's, which the console then follows
      regions: [
        {
          id: expect.stringMatching(/^[0-9a-f]{8}$/),
          name: 'Box 1',
          box: expect.any(Object),
          reference: expect.any(String),
          enabled: true,
          countsFor: null,
        },
      ],
      shiny: null,
      text: null,
      threshold: 0.05,
      cooldownMs: 4000,
      paused: false,
    });
    const { box } = saved.regions[0];
    expect([box.x, box.y, box.w, box.h].map((n) => Number(n.toFixed(3)))).toEqual([0.3, 0.3, 0.4, 0.3]);
    expect(decodeReference(saved.regions[0].reference)).toEqual(solidGrid(red));
    expect((await s.stored()).auto).toEqual(saved);
    expect(text(/^A box here replaces/)).toBeNull();
  });
});

describe('WatchSetupScreen boxes', () => {
  it('removes, adds, renames and switches boxes, naming a new box by the count', async () => {
    const s = await openScreen({ auto: boxWatch({ regions: [region(1), region(2), region(3)] }) });
    const names = () => screen.getAllByRole('textbox', { name: 'Box name' }).map((f) => (f as HTMLInputElement).value);
    expect(text('It counts when every box switched on matches at once.')).toBeTruthy();
    expect(document.querySelector('.box-editor-tag')!.textContent).toBe('Box 1');

    await click(screen.getAllByRole('button', { name: 'Remove' })[1]);
    await click(button('Add a box'));
    expect(
      text('Add a box: let the app find it while you count three encounters, or freeze on one and draw it.'),
    ).toBeTruthy();
    await click(button('Freeze and draw it myself'));
    await drag([0.1, 0.1], [0.2, 0.2]);
    await click(button('Use this box'));
    expect(names()).toEqual(['Box 1', 'Box 3', 'Box 3']);

    const first = screen.getAllByRole('textbox', { name: 'Box name' })[0];
    fireEvent.change(first, { target: { value: '' } });
    fireEvent.blur(first);
    await advance(0);
    expect(names()[0]).toBe('Box 1');
    fireEvent.change(first, { target: { value: 'Battle text' } });
    await advance(0);
    expect(s.console().auto!.regions.map((r) => r.name)).toEqual(['Battle text', 'Box 3', 'Box 3']);

    for (const name of ['Watch Battle text', 'Watch Box 3']) {
      for (const tick of screen.getAllByRole('checkbox', { name })) await click(tick);
    }
    expect(text('Every box is off: switch one on to count.')).toBeTruthy();
    expect(screen.getAllByRole('img', { name: 'Off' })).toHaveLength(3);
    expect(document.querySelector('.watch-setup-ready')).toBeNull();
    expect(s.console().auto!.regions.every((r) => !r.enabled)).toBe(true);
  });

  it('redraws a box in place, hides Add a box at six, and stops auto counting with the last box', async () => {
    const six = [1, 2, 3, 4, 5, 6].map((n) => region(n));
    const s = await openScreen({ auto: boxWatch({ regions: six }) });
    expect(hasButton('Add a box')).toBe(false);

    await click(screen.getAllByRole('button', { name: 'Redraw' })[0]);
    expect(document.querySelector('.watch-setup-box')!.className).toContain('is-edited');
    expect(document.querySelector('.box-editor-mark')!.className).toContain('is-faded');
    await click(button('Freeze and draw it myself'));
    await drag([0.05, 0.05], [0.25, 0.25]);
    await click(button('Use this box'));
    const redrawn = s.console().auto!.regions[0];
    expect([redrawn.id, redrawn.name, redrawn.box.x, s.console().auto!.regions.length]).toEqual([
      'region01',
      'Box 1',
      0.05,
      6,
    ]);

    for (let n = 0; n < 6; n++) await click(screen.getAllByRole('button', { name: 'Remove' })[0]);
    expect(s.console().auto).toBeNull();
    expect((await s.stored()).auto).toBeNull();
  });

  it('counts a box for a tally, and says when that tally is gone', async () => {
    const s = await openScreen({
      tallies: [19],
      auto: boxWatch({ regions: [region(1), region(2, { countsFor: 41 })] }),
    });
    const [forFirst, forSecond] = screen.getAllByRole('combobox', { name: 'Counts for' }) as HTMLSelectElement[];
    expect([...forFirst.options].map((o) => o.textContent)).toEqual(['Pidgey', 'Rattata']);
    expect(forSecond.value).toBe('');
    expect(text("That Pokémon isn't tracked in the hunt any more, so this box counts for Pidgey.")).toBeTruthy();
    fireEvent.change(forFirst, { target: { value: '19' } });
    await advance(0);
    expect(s.console().auto!.regions.map((r) => r.countsFor)).toEqual([19, 41]);
  });
});

describe('WatchSetupScreen finding a box', () => {
  it.each([
    ['15 s apart', [10_000, 25_000, 40_000], textBox([10_000, 25_000, 40_000])],
    // A hunter's pace: a battle of 2 s, then 3 s of overworld; one encounter before counting begins.
    [
      '5 s apart',
      [8000, 13_000, 18_000],
      { ...textBox([]), showings: [3000, 8000, 13_000, 18_000].map((t): [number, number] => [t, t + 2000]) },
    ],
  ])(
    'finds the box that shows once per counted encounter %s, holding the auto counter while the user counts',
    async (_, encounters, battleText) => {
      const s = await openScreen({ auto: boxWatch({ kind: 'obs', source: 'Elsewhere', label: null }) });
      // The scene and the presses are timed on the test's clock alone: a busy machine must not move
      // a press to another moment of the scene.
      vi.useFakeTimers({
        now: Date.now(),
        shouldClearNativeTimers: true,
        toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date'],
      });
      const start = Date.now();
      s.desktop.size = { width: 96, height: 54 };
      s.desktop.picture = (at) => {
        const grid = sceneGrid(at - start, [battleText]);
        return (x, y) => [grid[(y * 96 + x) * 3], grid[(y * 96 + x) * 3 + 1], grid[(y * 96 + x) * 3 + 2]];
      };
      await choose('screen:window:7');
      await click(button('Find it for me'));
      expect(document.querySelector('.teach-marking-text')!.textContent).toBe(
        'Count the next 3 encounters as you normally do, with your hotkey or That was one. They count as usual.',
      );
      expect(s.engine.holds).toEqual([['c0ffee01', true]]);
      const dots = () => screen.getByRole('img', { name: /counted$/ }).getAttribute('aria-label');

      for (const [n, at] of encounters.entries()) {
        await advance(start + at + 1000 - Date.now());
        s.shell.press('Alt+Equal'); // the global hotkey counts the hunt, and marks
        if (n === 0) s.shell.press('Alt+Equal'); // a second count within 2 s is no second mark
        await advance(0);
        if (n < 2) expect(dots()).toBe(`${n + 1} of 3 counted`);
      }
      await advance(100);
      expect(s.app().shown(s.app().hunts[0]).count).toBe(4);
      // The box is worked out from the pictures kept, off the test's clock.
      await vi.waitFor(
        () =>
          expect(
            text('This shows at every encounter you counted, and not in between. It will count each time it shows.'),
          ).toBeTruthy(),
        { timeout: 15_000 },
      );
      expect(s.engine.holds.at(-1)).toEqual(['c0ffee01', false]);
      expect(document.querySelector('.box-editor-mark.is-drawn')).toBeTruthy();

      await click(button('Use this box'));
      const saved = s.console().auto!;
      expect(saved.kind).toBe('screen');
      expect(saved.regions).toHaveLength(1);
      expect(saved.regions[0].box).toEqual({ x: 2 / 96, y: 40 / 54, w: 92 / 96, h: 12 / 54 });
      expect(decodeReference(saved.regions[0].reference)).not.toBeNull();
      expect(hasButton('Use this box')).toBe(false);
    },
  );

  it('ends the flow and the hold on Cancel, a change of source and closing the screen', async () => {
    const s = await openScreen();
    await choose('screen:window:7');
    await click(button('Use boxes instead'));
    await advance(300);
    await click(button('Find it for me'));
    expect(hasButton('That was one')).toBe(true);
    await click(button('Cancel'));
    expect(s.engine.holds).toEqual([
      ['c0ffee01', true],
      ['c0ffee01', false],
    ]);

    await click(button('Find it for me'));
    await choose('');
    expect(s.engine.holds.at(-1)).toEqual(['c0ffee01', false]);

    await choose('screen:window:7');
    await click(button('Find it for me'));
    s.desktop.picture = () => null;
    await advance(300);
    expect(document.querySelector('.teach-marking-problem')!.textContent).toBe(
      'No picture right now. Is the source showing?',
    );
    await s.close();
    expect(s.engine.holds.at(-1)).toEqual(['c0ffee01', false]);
    const calls = s.desktop.calls.length;
    await advance(1000);
    expect(s.desktop.calls.length).toBe(calls);
  });

  it('says when nothing shows once per encounter, and offers another try or drawing it', async () => {
    const s = await openScreen();
    await choose('screen:window:7');
    await click(button('Use boxes instead'));
    await click(button('Find it for me'));
    // A still screen: nothing comes and goes with the counted encounters.
    for (let n = 0; n < 3; n++) {
      await advance(2100);
      await click(button('That was one'));
    }
    await advance(100);
    const failure = text(/^Couldn't find something that shows once per encounter\./)!;
    expect(failure.className).toContain('warning');
    expect(s.engine.holds.at(-1)).toEqual(['c0ffee01', false]);
    expect(hasButton('Use this box')).toBe(false);
    expect(hasButton('That was one')).toBe(false);

    await click(button('Try again'));
    expect(screen.getByRole('img', { name: /counted$/ }).getAttribute('aria-label')).toBe('0 of 3 counted');
    expect(s.engine.holds.at(-1)).toEqual(['c0ffee01', true]);
    expect(text(/^Couldn't find something/)).toBeNull();
    for (let n = 0; n < 3; n++) {
      await advance(2100);
      await click(button('That was one'));
    }
    await advance(100);
    await click(button('Draw it myself'));
    expect(text(/^Couldn't find something/)).toBeNull();
    expect(text('Drag a box round something that shows once per encounter, like the battle text box.')).toBeTruthy();
    expect(hasButton('Use this box')).toBe(true);
  });

  it('cannot find a box for a console without a hunt', async () => {
    await openScreen({ form: null });
    await choose('screen:window:7');
    await click(button('Use boxes instead'));
    expect(button('Find it for me').disabled).toBe(true);
    expect(text('Choose a hunt for this console first.')).toBeTruthy();
  });
});

describe('WatchSetupScreen shiny alert', () => {
  it('draws the shiny box, sets its level and warns when a box covers it', async () => {
    const s = await openScreen({
      auto: boxWatch({ regions: [region(1, { box: { x: 0.1, y: 0.75, w: 0.8, h: 0.2 } })] }),
    });
    expect(text(/^After each encounter it counts, it looks at where the Pokémon appears\. Once/)).toBeTruthy();
    await click(button('Set up shiny alert'));
    expect(text('Drag a box round where the Pokémon appears. Leave a little room round it.')).toBeTruthy();
    expect(hasButton('Find it for me')).toBe(false);
    await click(button('Freeze and draw it myself'));
    await drag([0.3, 0.3], [0.31, 0.5]);
    await click(button('Use this box'));
    expect(problem()).toBe('Draw a box round where the Pokémon appears.');
    await drag([0.25, 0.2], [0.75, 0.8]);
    await click(button('Use this box'));
    expect(s.console().auto!.shiny).toEqual({
      box: { x: 0.25, y: 0.2, w: 0.5, h: expect.closeTo(0.6) },
      level: 'recommended',
    });
    expect(s.console().auto!.regions).toHaveLength(1);
    expect(text('On. It learns what normal looks like from the first 5 encounters it counts.')).toBeTruthy();
    expect(text(/^An encounter box covers the Pokémon/)).toBeTruthy();
    expect(document.querySelector('.box-editor-mark.is-shiny .box-editor-shiny')!.textContent).toBe('✦');

    s.engine.statuses.c0ffee01 = {
      difference: 1,
      matching: false,
      lastCount: null,
      problem: null,
      shiny: { learned: 2, alerting: false, stopped: false },
    };
    await advance(300);
    expect(text('Learning what normal looks like: 2 of 5 encounters.')).toBeTruthy();
    await click(button('Careful'));
    expect(s.console().auto!.shiny!.level).toBe('careful');
    expect(button('Careful').getAttribute('aria-pressed')).toBe('true');
    expect(text('Alerts on smaller differences. More false alarms, fewer missed shinies.')).toBeTruthy();
    await click(button('Turn off'));
    expect(s.console().auto!.shiny).toBeNull();
  });

  it('places the shiny box from the text on a game that allows it, with nothing to draw', async () => {
    const s = await openScreen({ auto: boxWatch({ regions: [], text: { phrase: wild, autoTrack: true } }) });
    expect(
      text(
        'After each encounter it counts, it looks at where the Pokémon appears (the app finds it from the text, nothing to draw). Once it knows what normal looks like, it stops and tells you when one looks different.',
      ),
    ).toBeTruthy();
    await click(button('Set up shiny alert'));
    expect(s.console().auto!.shiny).toEqual({ box: { x: 0, y: 0, w: 1, h: 1 }, level: 'recommended' });
    expect(hasButton('Redraw')).toBe(false);
    expect(hasButton('Turn off')).toBe(true);
    expect(document.querySelector('.box-editor-mark.is-shiny')).toBeNull();
    expect(document.querySelector('.watch-setup-ready')!.textContent).toBe(
      'Ready. Turn on Auto counting on the counter, or press Alt+A, and it counts each time the line shows.',
    );
  });
});

describe('WatchSetupScreen matching and modes', () => {
  it('sets the matching rules by preset, slider and wait, and stops auto counting', async () => {
    const s = await openScreen({ auto: boxWatch() });
    expect(button('Recommended').getAttribute('aria-pressed')).toBe('true');
    await click(button('Strict'));
    expect(s.console().auto).toMatchObject({ threshold: 0.05, cooldownMs: 4000 });
    expect(text("Only counts very close matches and waits 4 s. For when it counts things it shouldn't.")).toBeTruthy();

    fireEvent.change(screen.getByRole('slider', { name: 'Sensitivity' }), { target: { value: '0.13' } });
    await advance(0);
    expect(s.console().auto!.threshold).toBe(0.13);
    expect(text('Custom')).toBeTruthy();
    expect(text('Set by hand below.')).toBeTruthy();
    const wait = screen.getByRole('combobox', { name: 'Wait between' }) as HTMLSelectElement;
    expect([...wait.options].map((o) => o.textContent)).toEqual(['1 s', '2 s', '3 s', '4 s', '5 s', '8 s', '12 s']);
    fireEvent.change(wait, { target: { value: '8000' } });
    await advance(0);
    expect(s.console().auto!.cooldownMs).toBe(8000);

    await click(button('Stop auto counting this input'));
    expect(s.console().auto).toBeNull();
    expect(hasButton('Find it for me')).toBe(true);
  });

  it('switches modes: boxes end a text rule beside them, reading the screen writes nothing', async () => {
    const s = await openScreen({
      game: world.games.noProfile,
      auto: boxWatch({ text: { phrase: wild, autoTrack: true } }),
    });
    expect(document.querySelector('.read-screen')).toBeTruthy();
    await click(button('Use boxes instead'));
    expect(s.console().auto!.text).toBeNull();
    expect(s.console().auto!.regions).toHaveLength(1);
    expect(document.querySelector('.watch-setup-switch')!.textContent).toBe(
      'Read the screen instead (teach it this game)',
    );

    const before = s.console().auto;
    await click(button('Read the screen instead'));
    expect(document.querySelector('.read-screen')).toBeTruthy();
    expect(s.console().auto).toBe(before);
  });

  it('sets up boxes on a console that reads the screen like a new box watch, and the first box ends the text rule', async () => {
    const reading = boxWatch({ regions: [], text: { phrase: wild, autoTrack: true } });
    const s = await openScreen({ auto: reading });
    await click(button('Use boxes instead'));
    expect(s.console().auto).toEqual(reading);
    expect(text('Every box is off: switch one on to count.')).toBeNull();
    expect(text('Not matching.')).toBeNull();
    expect(
      text(
        'Let the app find what to watch while you count three encounters, or freeze on one and draw a box yourself.',
      ),
    ).toBeTruthy();
    expect(steps()).toEqual(['✓Pick what to watch:done', '2Show it encounters:current', '3Check the box:later']);
    expect(button('Find it for me').disabled).toBe(false);
    expect(hasButton('Read the screen instead')).toBe(true);

    s.desktop.picture = encounter;
    await advance(300);
    await click(button('Freeze and draw it myself'));
    await drag([0.3, 0.3], [0.7, 0.6]);
    await click(button('Use this box'));
    expect(s.console().auto).toMatchObject({ text: null, regions: [{ name: 'Box 1', enabled: true }] });
    expect(screen.getByRole('img', { name: 'Matches now' })).toBeTruthy();
  });
});
