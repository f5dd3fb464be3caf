import { describe, expect, it } from 'vitest';
import { fitScaleOffset, locatePokemonBox, readingProfileFor, type ReadingView } from './profiles';
import { speciesIndex, speciesTable } from './speciesTable';
import type { OcrLine } from './textMatch';
import type { Box } from '../../model/watchSettings';

const frlg = readingProfileFor('firered-leafgreen')!;
const view = (id: 'battle' | 'summary'): ReadingView => frlg.views.find((v) => v.id === id)!;
const line = (text: string, x: number, y: number, w = 0.2, h = 0.06): OcrLine => ({
  text,
  box: { x, y, w, h },
  confidence: 0.9,
});

function expectBox(actual: Box | null, expected: Box, digits = 4) {
  expect(actual).not.toBeNull();
  for (const key of ['x', 'y', 'w', 'h'] as const) expect(actual![key]).toBeCloseTo(expected[key], digits);
}

describe('readingProfileFor', () => {
  it.each([null, undefined, '', 'emerald', 'constructor', '__proto__', 'toString'])('%j has no profile', (slug) => {
    expect(readingProfileFor(slug)).toBeNull();
  });

  it('gives the FireRed and LeafGreen profile, the one the species table holds', () => {
    expect(frlg).toBe(speciesTable.games.get('firered-leafgreen'));
    expect([...speciesTable.games.keys()]).toEqual(['firered-leafgreen']);
    expect(frlg).toMatchObject({
      game: 'firered-leafgreen',
      verifiedAt: '2026-10-21',
      source: 'recording',
      aspect: 1.444,
    });
    expect(frlg.phrases).toEqual([
      { id: 'frlg-wild', kind: 'wild', template: 'Wild {pokemon} appeared!' },
      { id: 'frlg-gift', kind: 'gift', template: '{word} received the {pokemon}' },
      { id: 'frlg-reset', kind: 'reset', template: 'PRESS START' },
    ]);
    expect(frlg.views.map((v) => [v.id, v.anchors.map((a) => a.template)])).toEqual([
      ['battle', ['Wild {pokemon} appeared!', '{pokemon}']],
      ['summary', ['POKEMON INFO', 'TYPE', 'TRAINER MEMO']],
    ]);
    expect(frlg.gifts).toEqual([1, 4, 7, 35, 63, 106, 107, 123, 127, 129, 131, 133, 137, 138, 140, 142, 147, 175]);
    // Every gift is a species' own default form.
    for (const id of frlg.gifts) expect(speciesTable.defaultForm.get(String(id))).toBe(id);
  });
});

describe('fitScaleOffset', () => {
  it('fits scale and offset by least squares and reports the largest miss', () => {
    const game = [
      { x: 0, y: 0 },
      { x: 1, y: 0 },
      { x: 0, y: 1 },
    ];
    const fit = fitScaleOffset(
      game,
      game.map((p) => ({ x: 0.2 + 0.5 * p.x, y: 0.1 + 0.5 * p.y })),
    );
    expect(fit!.scale).toBeCloseTo(0.5, 10);
    expect(fit!.offset.x).toBeCloseTo(0.2, 10);
    expect(fit!.offset.y).toBeCloseTo(0.1, 10);
    expect(fit!.miss).toBeCloseTo(0, 10);

    const bent = fitScaleOffset(game, [
      { x: 0, y: 0 },
      { x: 1, y: 0 },
      { x: 0, y: 1.3 },
    ]);
    expect(bent!.miss).toBeGreaterThan(0.1);
  });

  it.each([
    [
      'coinciding game points',
      [
        { x: 0.5, y: 0.5 },
        { x: 0.5, y: 0.5 },
      ],
      [
        { x: 0, y: 0 },
        { x: 1, y: 1 },
      ],
    ],
    [
      'coinciding picture points (scale 0)',
      [
        { x: 0, y: 0 },
        { x: 1, y: 1 },
      ],
      [
        { x: 0.4, y: 0.4 },
        { x: 0.4, y: 0.4 },
      ],
    ],
    [
      'a scale of exactly 0.1',
      [
        { x: 0, y: 0 },
        { x: 1, y: 0 },
      ],
      [
        { x: 0, y: 0 },
        { x: 0.1, y: 0 },
      ],
    ],
    [
      'a scale above 2',
      [
        { x: 0, y: 0 },
        { x: 1, y: 0 },
      ],
      [
        { x: 0, y: 0 },
        { x: 2.01, y: 0 },
      ],
    ],
    [
      'a mirrored layout',
      [
        { x: 0, y: 0 },
        { x: 1, y: 0 },
      ],
      [
        { x: 1, y: 0 },
        { x: 0, y: 0 },
      ],
    ],
    ['no points', [], []],
    [
      'lists of different lengths',
      [
        { x: 0, y: 0 },
        { x: 1, y: 0 },
      ],
      [{ x: 0, y: 0 }],
    ],
  ])('gives null for %s', (_, game, picture) => {
    expect(fitScaleOffset(game, picture)).toBeNull();
  });

  it('accepts a scale of exactly 2', () => {
    expect(
      fitScaleOffset(
        [
          { x: 0, y: 0 },
          { x: 1, y: 0 },
        ],
        [
          { x: 0, y: 0 },
          { x: 2, y: 0 },
        ],
      )!.scale,
    ).toBeCloseTo(2, 10);
  });
});

describe('locatePokemonBox', () => {
  const battle = view('battle');
  const game = frlg.aspect;
  const wide = 16 / 9;
  // Where a point of the game picture lands in a 16:9 picture that the game fills in height, centred.
  const barred = (x: number) => ((wide - game) / 2 + x * game) / wide;

  it('on the game picture itself, puts the species picture where the view says', () => {
    const read = [line('Wild PIDGEY appeared!', 0.03, 0.733, 0.586, 0.1), line('PIDGEY', 0.069, 0.122)];
    expectBox(locatePokemonBox(battle, read, speciesIndex, { picture: game, game }), {
      x: 0.574,
      y: 0.15,
      w: 0.295,
      h: 0.35,
    });
  });

  it('carries the layout onto a 16:9 picture with bars left and right', () => {
    const read = [line('Wild PIDGEY appeared!', barred(0.03), 0.733), line('PIDGEY', barred(0.069), 0.122)];
    const box = locatePokemonBox(battle, read, speciesIndex, { picture: wide, game });
    expectBox(box, { x: 0.5601, y: 0.15, w: 0.2396, h: 0.35 });
  });

  it('places the summary picture from any two or three of its anchors, however the lines are ordered', () => {
    const summary = view('summary');
    const all = [line('TRAINER MEMO', 0.022, 0.622), line('POKEMON INF0', 0.007, 0.022), line('TYPE/', 0.545, 0.322)];
    const expected = { x: 0.143, y: 0.18, w: 0.222, h: 0.29 };
    expectBox(locatePokemonBox(summary, all, speciesIndex, { picture: game, game }), expected);
    expectBox(locatePokemonBox(summary, all.slice(1), speciesIndex, { picture: game, game }), expected);
  });

  it('picks the combination of candidate lines that fits best', () => {
    const read = [
      line('BULBASAUR', 0.6, 0.5),
      line('RATTATA', 0.7, 0.9),
      line('Wild PIDGEY appeared!', 0.03, 0.733, 0.586, 0.1),
      line('PIDGEY', 0.069, 0.122),
    ];
    expectBox(locatePokemonBox(battle, read, speciesIndex, { picture: game, game }), {
      x: 0.574,
      y: 0.15,
      w: 0.295,
      h: 0.35,
    });
  });

  it('tries at most four candidate lines per anchor', () => {
    const decoys = ['BULBASAUR', 'IVYSAUR', 'VENUSAUR', 'CHARMANDER'].map((name, i) => line(name, 0.8, 0.05 + i * 0.2));
    const read = [line('Wild PIDGEY appeared!', 0.03, 0.733, 0.586, 0.1), ...decoys, line('PIDGEY', 0.069, 0.122)];
    expect(locatePokemonBox(battle, read, speciesIndex, { picture: game, game })).toBeNull();
  });

  it.each([
    ['only one anchor is seen', [line('Wild PIDGEY appeared!', 0.03, 0.733)]],
    ['both anchors are read at one point', [line('Wild PIDGEY appeared!', 0.3, 0.5), line('PIDGEY', 0.3, 0.5)]],
    [
      'an anchor line carries more than the anchor',
      [line('Wild PIDGEY appeared!', 0.03, 0.733), line('PIDGEY Lv5', 0.069, 0.122)],
    ],
    ['the name is ambiguous', [line('Wild NIDORAN appeared!', 0.03, 0.733), line('NIDORAN', 0.069, 0.122)]],
    // A layout that only scale and offset cannot explain: one line shifted sideways.
    [
      'the lines lie too far off any fitted layout',
      [line('Wild PIDGEY appeared!', 0.03, 0.733), line('PIDGEY', 0.169, 0.122)],
    ],
  ])('gives null when %s', (_, read) => {
    expect(locatePokemonBox(battle, read, speciesIndex, { picture: game, game })).toBeNull();
  });

  it('clips the box to the picture, and gives null when nothing of it is left', () => {
    const shifted = (dx: number) => [
      line('Wild PIDGEY appeared!', 0.03 + dx, 0.733),
      line('PIDGEY', 0.069 + dx, 0.122),
    ];
    expectBox(locatePokemonBox(battle, shifted(0.326), speciesIndex, { picture: game, game }), {
      x: 0.9,
      y: 0.15,
      w: 0.1,
      h: 0.35,
    });
    expectBox(locatePokemonBox(battle, shifted(-0.674), speciesIndex, { picture: game, game }), {
      x: 0,
      y: 0.15,
      w: 0.195,
      h: 0.35,
    });
    expect(locatePokemonBox(battle, shifted(0.5), speciesIndex, { picture: game, game })).toBeNull();
  });

  it('gives null for pictures without a usable aspect', () => {
    const read = [line('Wild PIDGEY appeared!', 0.03, 0.733), line('PIDGEY', 0.069, 0.122)];
    expect(locatePokemonBox(battle, read, speciesIndex, { picture: 0, game })).toBeNull();
    expect(locatePokemonBox(battle, read, speciesIndex, { picture: Number.NaN, game })).toBeNull();
  });
});
