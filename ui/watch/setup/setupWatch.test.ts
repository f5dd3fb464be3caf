import { describe, expect, it, vi } from 'vitest';
import type { Input } from '../../model/consoles';
import { readingProfileFor } from '../text/profiles';
import {
  chosenSource,
  followersOf,
  openingMode,
  releasedFor,
  repointedWatch,
  shortCommand,
  targetText,
  withoutInstance,
  savedWindowChoice,
  watchOf,
  textLocatedShiny,
  withChosenPhrase,
  withoutRegion,
  withSavedBox,
  writeConsoleWatch,
  type ChosenSource,
} from './setupWatch';
import { readWatchSettings, type Phrase, type WatchRegion, type WatchSettings } from '../../model/watchSettings';

const reference = btoa(String.fromCharCode(...new Uint8Array(48 * 27 * 3).fill(7)));
const box = { x: 0.1, y: 0.6, w: 0.8, h: 0.3 };
const region = (n: number, changes: Partial<WatchRegion> = {}): WatchRegion => ({
  id: `r${n}`,
  name: `Box ${n}`,
  box,
  reference,
  enabled: true,
  countsFor: null,
  ...changes,
});
const wild: Phrase = { id: 'frlg-wild', kind: 'wild', template: 'Wild {pokemon} appeared!' };
const gift: Phrase = { id: 'frlg-gift', kind: 'gift', template: '{word} received the {pokemon}' };

const watchOn = (source: string, changes: Partial<WatchSettings> = {}): WatchSettings => ({
  kind: 'screen',
  source,
  label: 'Game',
  regions: [region(1), region(2)],
  shiny: { box: { x: 0.3, y: 0.2, w: 0.2, h: 0.3 }, level: 'careful' },
  text: null,
  threshold: 0.05,
  cooldownMs: 4000,
  paused: true,
  ...changes,
});
const here: ChosenSource = { kind: 'screen', source: 'window:7', label: 'Game' };
const newBox = { x: 0.2, y: 0.2, w: 0.1, h: 0.1 };
const save = (saved: WatchSettings | null, editing: string | null = null) =>
  withSavedBox({ chosen: here, saved, editing, box: newBox, reference, newId: 'n3w1d000' });

describe('opening mode', () => {
  it.each([
    ['a watch of boxes alone', watchOn('window:7'), 'boxes'],
    ['no watch', null, 'text'],
    ['a text rule', watchOn('window:7', { regions: [], text: { phrase: wild, autoTrack: true } }), 'text'],
    ['a text rule beside boxes', watchOn('window:7', { text: { phrase: wild, autoTrack: true } }), 'text'],
  ])('%s opens in %s mode', (_, saved, mode) => {
    expect(openingMode(saved as WatchSettings | null)).toBe(mode);
  });
});

describe('the chosen source', () => {
  const saved = watchOn('window:7');
  const targets = [
    { id: 'window:7', label: 'Notes — Shopping' },
    { id: 'window:9', label: 'Game (59.7 fps)' },
  ];
  it.each([
    // choice, what the shell says the saved watch takes, the source chosen, whether it is the saved one
    ['screen:window:7', undefined, 'window:7', 'Game', true], // not known yet: the saved id
    ['screen:window:9', 'window:9', 'window:7', 'Game', true], // the window it follows stands for it
    ['screen:window:7', 'window:9', 'window:7', 'Notes — Shopping', false], // its id now names another window
    ['screen:window:7', null, 'window:7', 'Notes — Shopping', false], // …also while it follows none
    [savedWindowChoice, null, 'window:7', 'Game', true], // its own entry: not found now
    [savedWindowChoice, 'window:11', 'window:7', 'Game', true], // it takes a window that is not listed (minimised)
    ['screen:window:9', null, 'window:9', 'Game (59.7 fps)', false],
    ['obs:window:7', 'window:9', 'window:7', null, false],
  ] as const)('%s with %s', (choice, followed, source, label, same) => {
    const chosen = chosenSource(choice, targets, saved, followed);
    expect(chosen).toMatchObject({ source, label });
    expect(watchOf(saved, chosen) === saved).toBe(same);
  });

  it('takes the saved source for the saved watch while no listed window has its id', () => {
    for (const followed of [undefined, null, 'window:11']) {
      expect(watchOf(saved, chosenSource('screen:window:7', [targets[1]], saved, followed))).toBe(saved);
    }
  });
});

describe('pointing a window watch at another window of its game', () => {
  const instance = { boot: 'b', pid: 42, started: 7, command: 'abc', seen: 9 };
  const saved = watchOn('window:7', { label: 'mGBA — Emerald (59.7 fps)', instance });
  const targets = [
    { id: 'window:7', label: 'mGBA — Settings' },
    { id: 'window:9', label: 'mGBA — Emerald (31.0 fps)' },
    { id: 'window:10', label: 'VBA — Emerald (59.7 fps)' },
    { id: 'window:11', label: 'mGBA — Emerald (60.0 fps)' },
  ];
  // The shell judges which consoles' saved windows show each window's game.
  const instances = [
    { id: 'window:7', pid: 1, command: null, following: [], sameGame: [] },
    { id: 'window:9', pid: 2, command: null, following: ['c2'], sameGame: ['c1', 'c2'] },
    { id: 'window:10', pid: 3, command: null, following: [], sameGame: [] },
    { id: 'window:11', pid: 4, command: null, following: ['c1'], sameGame: ['c1', 'c2'] },
  ];
  it.each([
    ['screen:window:9', 'window:9'], // the game, whether or not the watch follows a window now
    ['screen:window:7', null], // another window of the program
    ['screen:window:10', null], // another program
    ['obs:window:9', null],
    ['screen:window:12', null], // not listed
  ] as const)('%s', (choice, source) => {
    const pointed = repointedWatch(saved, choice, targets, instances, 'c1');
    if (source === null) {
      expect(pointed).toBeNull();
    } else {
      // Its boxes and rules stay; the evidence of the window it followed goes.
      const { instance: _gone, ...rest } = saved;
      expect(pointed).toEqual({ ...rest, source, label: 'mGBA — Emerald (31.0 fps)' });
    }
  });

  it('takes the window from the other consoles that follow it', () => {
    expect(followersOf('screen:window:9', instances, 'c1')).toEqual(['c2']);
    expect(followersOf('screen:window:11', instances, 'c1')).toEqual([]);
    expect(followersOf('obs:window:9', instances, 'c1')).toEqual([]);
    const inputs: Input[] = [
      { id: 'c1', name: 'One', huntId: null, hotkey: null, auto: watchOn('window:11') },
      { id: 'c2', name: 'Two', huntId: null, hotkey: null, auto: { ...saved, source: 'window:9' } },
    ];
    let written: Input[] = [];
    const moving = releasedFor({ choice: 'screen:window:9', from: ['c2'] });
    const onWindow9 = { ...saved, source: 'window:9' };
    writeConsoleWatch(
      inputs,
      (next) => (written = next),
      'c1',
      () => onWindow9,
      moving,
    );
    expect(written[0].auto).toBe(onWindow9);
    expect(written[1].auto).toEqual(withoutInstance({ ...saved, source: 'window:9' }));
    expect(written[1].auto?.instance).toBeUndefined();
    // A write that leaves the window (auto counting stopped) takes it from nobody.
    const again = inputs.map((input) => ({ ...input }));
    writeConsoleWatch(
      again,
      (next) => (written = next),
      'c1',
      () => null,
      moving,
    );
    expect(written[1].auto).toBe(again[1].auto);
  });

  it('lists each window with what tells it apart and who follows it', () => {
    const names = new Map([
      ['c1', 'Switch'],
      ['c2', 'Laptop'],
    ]);
    const listed = [
      { id: 'window:9', pid: 2, command: ['/usr/bin/mgba-qt', '/roms/emerald.gba'], following: ['c2'], sameGame: [] },
      { id: 'window:11', pid: 4, command: ['/usr/bin/mgba-qt', '/roms/emerald.gba'], following: ['c1'], sameGame: [] },
      { id: 'window:12', pid: 5, command: ['mgba-qt', '/saves/ruby.sav'], following: [], sameGame: [] },
      { id: 'window:13', pid: null, command: null, following: ['c1', 'c3'], sameGame: [] },
    ];
    const targets = ['window:9', 'window:11', 'window:12', 'window:13', 'window:14'].map((id) => ({
      id,
      label: 'mGBA — Emerald',
    }));
    const text = (id: string) =>
      targetText(
        targets.find((t) => t.id === id)!,
        targets,
        listed,
        names,
        'c1',
      );
    expect(text('window:9')).toBe('mGBA — Emerald · process 2 · followed by Laptop');
    expect(text('window:11')).toBe('mGBA — Emerald · process 4 · followed by this console');
    expect(text('window:12')).toBe('mGBA — Emerald · mgba-qt ruby.sav');
    expect(text('window:13')).toBe('mGBA — Emerald · followed by this console, another console');
    expect(text('window:14')).toBe('mGBA — Emerald');
    // A window with no sibling of its program needs nothing to tell it apart.
    expect(targetText({ id: 'window:12', label: 'Notes — List' }, targets, listed, names, 'c1')).toBe('Notes — List');
    expect(shortCommand(['mgba', 'x'.repeat(80)])).toHaveLength(60);
  });
});

describe('saving a box', () => {
  it('adds a box to the watch of the same source, keeping its shiny box, pause and rules, and ending its text rule', () => {
    const saved = watchOn('window:7', { text: { phrase: wild, autoTrack: false } });
    const next = save(saved);
    expect(next.regions.map((r) => [r.id, r.name, r.box])).toEqual([
      ['r1', 'Box 1', box],
      ['r2', 'Box 2', box],
      ['n3w1d000', 'Box 3', newBox],
    ]);
    expect(next).toMatchObject({ shiny: saved.shiny, paused: true, threshold: 0.05, cooldownMs: 4000, text: null });
    expect(readWatchSettings(JSON.parse(JSON.stringify(next)))).toEqual(next);
  });

  it('replaces the watch of another source: the rules carry over, its boxes, shiny box and pause do not', () => {
    const next = save(watchOn('window:9'));
    expect(next).toEqual({
      ...here,
      regions: [{ id: 'n3w1d000', name: 'Box 1', box: newBox, reference, enabled: true, countsFor: null }],
      shiny: null,
      text: null,
      threshold: 0.05,
      cooldownMs: 4000,
      paused: false,
    });
  });

  it('takes the default rules when nothing was saved', () => {
    expect(save(null)).toMatchObject({ threshold: 0.1, cooldownMs: 3000, paused: false, shiny: null });
  });

  it('gives a redrawn box its new place and picture and keeps its name, switch and tally', () => {
    const saved = watchOn('window:7', {
      regions: [region(1), region(2, { name: 'Menu', enabled: false, countsFor: 19 })],
    });
    const next = save(saved, 'r2');
    expect(next.regions[1]).toEqual({ id: 'r2', name: 'Menu', box: newBox, reference, enabled: false, countsFor: 19 });
    expect(next.regions).toHaveLength(2);
  });

  it('names a new box by how many there are: after removing Box 2 of 3 the next is Box 3 again', () => {
    const three = watchOn('window:7', { regions: [region(1), region(2), region(3)] });
    const next = save(withoutRegion(three, 'r2'));
    expect(next.regions.map((r) => r.name)).toEqual(['Box 1', 'Box 3', 'Box 3']);
  });
});

describe('removing a box', () => {
  it('stops auto counting with the last box of a box watch, and keeps a watch that still reads the screen', () => {
    const one = watchOn('window:7', { regions: [region(1)] });
    expect(withoutRegion(one, 'r1')).toBeNull();
    const reading = { ...one, text: { phrase: wild, autoTrack: true } };
    expect(withoutRegion(reading, 'r1')).toEqual({ ...reading, regions: [] });
  });
});

describe('choosing a phrase', () => {
  it('on another source keeps the saved rules but not its boxes, shiny box or pause', () => {
    expect(withChosenPhrase(here, watchOn('window:9'), wild)).toEqual({
      ...here,
      regions: [],
      shiny: null,
      text: { phrase: wild, autoTrack: true },
      threshold: 0.05,
      cooldownMs: 4000,
      paused: false,
    });
  });

  it('on the same source keeps everything, the auto-track choice included', () => {
    const saved = watchOn('window:7', { text: { phrase: wild, autoTrack: false } });
    expect(withChosenPhrase(here, saved, gift)).toEqual({ ...saved, text: { phrase: gift, autoTrack: false } });
  });
});

describe('shiny box from the text', () => {
  const frlg = readingProfileFor('firered-leafgreen');
  it.each([
    [
      'a wild phrase in a game with a battle view',
      watchOn('window:7', { text: { phrase: wild, autoTrack: true } }),
      frlg,
      true,
    ],
    [
      'a gift phrase in a game with a summary view',
      watchOn('window:7', { text: { phrase: gift, autoTrack: true } }),
      frlg,
      true,
    ],
    ['a game without a reading profile', watchOn('window:7', { text: { phrase: wild, autoTrack: true } }), null, false],
    ['a watch of boxes', watchOn('window:7'), frlg, false],
  ])('%s: %s', (_, watch, profile, located) => {
    expect(textLocatedShiny(watch, profile)).toBe(located);
  });
});

describe('writing a console', () => {
  it('builds each write on the list the last one made, so two writes in one turn both land', () => {
    const consoles: Input[] = [
      { id: 'a', name: 'Switch', huntId: null, hotkey: null, auto: watchOn('window:7') },
      { id: 'b', name: 'DS', huntId: null, hotkey: null, auto: null },
    ];
    const update = vi.fn();
    // Both made from the list of the same render.
    writeConsoleWatch(consoles, update, 'a', (i) => ({
      ...i.auto!,
      regions: [{ ...i.auto!.regions[0], name: 'Text' }, i.auto!.regions[1]],
    }));
    writeConsoleWatch(consoles, update, 'a', (i) => withoutRegion(i.auto!, 'r2'));
    const last = update.mock.calls.at(-1)![0] as Input[];
    expect(last[0].auto!.regions.map((r) => r.name)).toEqual(['Text']);
    expect(last[1]).toBe(consoles[1]);
    writeConsoleWatch(consoles, update, 'gone', () => null);
    expect(update).toHaveBeenCalledTimes(2);
  });
});
