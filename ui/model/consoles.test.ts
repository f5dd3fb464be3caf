import { describe, expect, it } from 'vitest';
import { defaultHotkeys } from './hotkeys';
import { checkInputHotkey, inputForHunt, pruneCountsFor, readInputs, trayTitle, type Input } from './consoles';
import { readSettings } from './settingsRecord';
import { encodeReference } from './watchSettings';

const huntA = 'aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa';
const huntB = 'bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb';
const reference = encodeReference(new Uint8Array(3888));
const box = { x: 0, y: 0, w: 0.5, h: 0.5 };

const input = (id: string, huntId: string | null, extra: Partial<Input> = {}): Input => ({
  id,
  name: `Console ${id}`,
  huntId,
  hotkey: null,
  auto: null,
  ...extra,
});

describe('reading consoles', () => {
  it('keeps at most eight, drops broken entries whole and numbers blank names by place', () => {
    const stored = [
      'not a console',
      { id: 'c1', name: 'Switch', huntId: huntA.toUpperCase(), hotkey: 'Alt+Digit1' },
      { id: 'c2', name: 'x'.repeat(31) },
      { id: 'c3', name: '   ', huntId: 'nope', hotkey: 'Alt+' + 'K'.repeat(36) },
      { id: 'c4', name: ' 3DS ', hotkey: 'Alt+' + 'K'.repeat(37) },
      ...Array.from({ length: 10 }, (_, i) => ({ id: `m${i}`, name: '' })),
    ];
    const inputs = readInputs(stored);
    expect(inputs).toHaveLength(8);
    expect(inputs.slice(0, 3)).toEqual([
      { id: 'c1', name: 'Switch', huntId: huntA, hotkey: 'Alt+Digit1', auto: null },
      { id: 'c3', name: 'Console 2', huntId: null, hotkey: 'Alt+' + 'K'.repeat(36), auto: null },
      { id: 'c4', name: '3DS', huntId: null, hotkey: null, auto: null },
    ]);
    expect(inputs[3].name).toBe('Console 4');
    expect(readInputs({ c1: {} })).toEqual([]);
  });

  it('reads a console watch through the watch reader', () => {
    const watch = { kind: 'screen', source: 'window:12', regions: [{ id: 'r1', box, reference }] };
    const [good, bad] = readInputs([
      { id: 'c1', name: 'PC', auto: watch },
      { id: 'c2', name: 'PC', auto: { ...watch, source: 'window:12a' } },
    ]);
    expect(good.auto).toMatchObject({ kind: 'screen', source: 'window:12', threshold: 0.1, cooldownMs: 3000 });
    expect(bad.auto).toBeNull();
  });
});

describe('console operations', () => {
  it('titles the tray with each active hunt once, in console order', () => {
    const inputs = [input('1', huntA), input('2', huntA), input('3', huntB), input('4', null)];
    const counts: Record<string, number | null> = { [huntA]: 12345, [huntB]: 56 };
    expect(trayTitle(inputs, (id) => counts[id], '7')).toBe('12,345 · 56');
    expect(trayTitle(inputs, () => null, '7')).toBe('7');
    // An ended hunt stays met: a later console on it adds nothing.
    expect(trayTitle([input('1', huntB), input('2', huntB)], (id) => (id === huntB ? null : 1), '')).toBe('');
  });

  it('checks console hotkeys against the actions and the other consoles', () => {
    const inputs = [input('1', null, { name: 'Switch', hotkey: 'Alt+Digit1' })];
    expect(checkInputHotkey(inputs, defaultHotkeys, '', 'Alt+Equal')).toBe('Already used for Count up.');
    expect(checkInputHotkey(inputs, defaultHotkeys, '', 'Alt+Digit1')).toBe('Already used for Switch.');
    expect(checkInputHotkey(inputs, defaultHotkeys, '1', 'Alt+Digit1')).toBeNull();
  });

  it('finds or makes the console for auto counting a hunt', () => {
    const watched = input('1', huntA, {
      auto: readInputs([
        { id: 'x', name: '', auto: { kind: 'obs', source: 'Game', regions: [{ id: 'r', box, reference }] } },
      ])[0].auto,
    });
    expect(inputForHunt([watched, input('2', huntA)], huntA, 'new')).toEqual({
      inputs: [watched, input('2', huntA)],
      inputId: '2',
    });
    const grown = inputForHunt([watched], huntA, 'new')!;
    expect(grown.inputId).toBe('new');
    expect(grown.inputs[1]).toEqual({ id: 'new', name: 'Console 2', huntId: huntA, hotkey: null, auto: null });
    expect(
      inputForHunt(
        Array.from({ length: 8 }, (_, i) => input(String(i), huntB)),
        huntA,
        'new',
      ),
    ).toBeNull();
  });

  it('makes regions of untracked forms count for the hunt, leaving the list unchanged', () => {
    const [watched] = readInputs([
      {
        id: 'c1',
        name: 'PC',
        huntId: huntA,
        auto: {
          kind: 'obs',
          source: 'Game',
          regions: [
            { id: 'r1', box, reference, countsFor: 10 },
            { id: 'r2', box, reference, countsFor: 11 },
          ],
        },
      },
    ]);
    expect(pruneCountsFor([watched], null)[0]).toBe(watched);
    const pruned = pruneCountsFor([watched], new Map([[huntA, [10]]]));
    expect(pruned[0].auto!.regions.map((r) => r.countsFor)).toEqual([10, null]);
    expect(watched.auto!.regions[1].countsFor).toBe(11);
  });
});

describe('reading the settings', () => {
  const phrase = (n: number) => ({ id: `taught-${n}`, kind: 'wild', template: `A wild {name} appeared ${n}` });

  it('gives every field its default for a broken record', () => {
    for (const stored of [undefined, null, 'x', []]) {
      expect(readSettings(stored)).toEqual({
        hotkeys: defaultHotkeys,
        sound: false,
        onTop: false,
        countBy: {},
        currentHuntId: null,
        taughtPhrases: {},
        modifiers: [],
      });
    }
  });

  it('keeps what passes each rule', () => {
    const settings = readSettings({
      sound: 'yes',
      onTop: true,
      countBy: {
        [huntA]: 250,
        [huntB]: 0,
        [huntA.toUpperCase()]: 2.7,
        'not-a-hunt': 5,
        'cccccccc-cccc-4ccc-8ccc-cccccccccccc': '3',
      },
      currentHuntId: huntA.toUpperCase(),
      taughtPhrases: {
        'scarlet-violet': [
          ...Array.from({ length: 14 }, (_, i) => phrase(i)),
          { id: 'bad', kind: 'shout', template: 'x' },
        ],
        Sword: [phrase(1)],
        emerald: [{ id: '', kind: 'wild', template: 'x' }],
      },
      modifiers: [...Array.from({ length: 25 }, (_, i) => `charm-${i}`), 'Not A Slug'],
    });
    expect(settings.sound).toBe(false);
    expect(settings.onTop).toBe(true);
    expect(settings.countBy).toEqual({
      [huntA]: 100,
      [huntB]: 1,
      [huntA.toUpperCase()]: 2,
      'cccccccc-cccc-4ccc-8ccc-cccccccccccc': 1,
    });
    expect(settings.currentHuntId).toBe(huntA.toUpperCase());
    expect(Object.keys(settings.taughtPhrases)).toEqual(['scarlet-violet']);
    expect(settings.taughtPhrases['scarlet-violet'].map((p) => p.id)).toEqual(
      Array.from({ length: 10 }, (_, i) => `taught-${i + 4}`),
    );
    expect(settings.modifiers).toHaveLength(20);
  });
});
