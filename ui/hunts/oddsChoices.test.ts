import { describe, expect, it } from 'vitest';
import type { AvailabilityData, AvailabilityGame, AvailabilityRow } from './availability';
import type { GameOdds } from './oddsCatalogue';
import { gameChoices, methodChoices, type GameChoice } from './oddsChoices';
import { charm, lure, method } from './oddsTestMethods.testdata';

const now = Date.parse('2025-03-10T12:00:00Z');

function game(id: number, slug: string, releaseDate: string | null): AvailabilityGame {
  return {
    id,
    slug,
    name: slug.toUpperCase(),
    platform: null,
    status: null,
    versions: [],
    parentGameId: null,
    releaseDate,
  };
}

function row(gameId: number, method: string, more: Partial<AvailabilityRow> = {}): AvailabilityRow {
  return {
    id: 0,
    formId: 25,
    gameId,
    method,
    location: 'Route 1',
    conditions: {},
    versionExclusive: null,
    shinyStatus: 'available',
    windowStart: null,
    windowEnd: null,
    windowTzMode: null,
    kind: null,
    sourceUrl: null,
    verifiedAt: null,
    origin: null,
    reviewedAt: null,
    regions: [],
    areas: [],
    ...more,
  };
}

const data = (
  games: AvailabilityGame[],
  rows: AvailabilityRow[],
  homeBlocks: AvailabilityData['homeBlocks'] = [],
): AvailabilityData => ({
  rows,
  games,
  routes: [],
  coveredGameIds: [],
  homeBlocks,
});

const gameOdds = (base: number, methods = [charm], hasBreeding = true): GameOdds => ({ base, methods, hasBreeding });

describe('gameChoices', () => {
  it('orders games newest first, equal dates by slug in locale order, undated games last', () => {
    const games = [
      game(1, 'zeta', '2019-11-15'),
      game(2, 'undated', null),
      game(3, 'émeraude', '2022-11-18'),
      game(4, 'fire', '2022-11-18'),
      game(5, 'blank', ''),
      game(6, 'alpha', '2023-09-13'),
      game(7, 'eon', '2022-11-18'),
    ];
    expect(gameChoices(data(games, []), new Map(), now).map((g) => g.slug)).toEqual([
      'alpha',
      'émeraude',
      'eon',
      'fire',
      'zeta',
      'blank',
      'undated',
    ]);
  });

  it('keeps the open rows per game, and gives null odds where there are none or no usable odds', () => {
    const games = [
      game(1, 'open', '2024-01-01'),
      game(2, 'all-ended', '2023-01-01'),
      game(3, 'no-odds', '2022-01-01'),
      game(4, 'bad-base', '2021-01-01'),
      game(5, 'no-rows', '2020-01-01'),
    ];
    const rows = [
      row(1, 'wild', { location: 'Lake', conditions: { how: ['surf'] }, shinyStatus: 'boosted' }),
      row(1, 'raid', { conditions: { access: 'closed' } }),
      row(1, 'gift', { windowEnd: '2025-03-11T00:00:00Z' }),
      row(2, 'wild', { windowEnd: '2025-03-10T12:00:00Z' }),
      row(2, 'wild', { conditions: { access: 'closed' } }),
      row(3, 'wild'),
      row(4, 'wild'),
    ];
    const odds = new Map([
      [1, gameOdds(4096)],
      [2, gameOdds(4096)],
      [4, gameOdds(0.5)],
      [5, gameOdds(4096)],
    ]);
    const choices = gameChoices(data(games, rows), odds, now);
    expect(choices.map((c) => [c.slug, c.odds !== null])).toEqual([
      ['open', true],
      ['all-ended', false],
      ['no-odds', false],
      ['bad-base', false],
      ['no-rows', false],
    ]);
    expect(choices[0]).toEqual({
      id: 1,
      slug: 'open',
      name: 'OPEN',
      odds: {
        ...gameOdds(4096),
        rows: [
          { method: 'wild', location: 'Lake', shinyStatus: 'boosted', conditions: { how: ['surf'] } },
          { method: 'gift', location: 'Route 1', shinyStatus: 'available', conditions: {} },
        ],
      },
      homeBlock: null,
    });
  });

  it("takes the note of the form's first HOME block for each game", () => {
    const blocks = [
      { gameId: 2, note: 'First.' },
      { gameId: 2, note: 'Second.' },
    ];
    const choices = gameChoices(
      data([game(1, 'a', '2020-01-01'), game(2, 'b', '2020-01-01')], [], blocks),
      new Map(),
      now,
    );
    expect(choices.map((c) => c.homeBlock)).toEqual([null, 'First.']);
  });
});

describe('methodChoices', () => {
  const radar = method(
    'radar',
    {
      kind: 'steps',
      counter: 'Chain',
      steps: [
        { from: 40, denominator: 200 },
        { from: 0, denominator: 8192 },
      ],
    },
    {
      name: 'Poké Radar',
      scope: 'Shaking grass',
    },
  );
  const fishing = method(
    'fishing',
    { kind: 'rolls', extraRolls: 2 },
    { name: 'Chain fishing', stacksWith: ['shiny-charm'], scope: '' },
  );
  const masuda = method(
    'masuda',
    { kind: 'rolls', extraRolls: 5 },
    { name: 'Masuda method', appliesTo: ['egg'], stacksWith: ['shiny-charm'] },
  );
  const dynamax = method(
    'adventure',
    { kind: 'fixed', denominator: 300, with: { 'shiny-charm': 100 } },
    { name: 'Dynamax Adventure', appliesTo: ['raid'], scope: 'Max Lair' },
  );

  const choice = (
    rows: AvailabilityRow[],
    odds: GameOdds = gameOdds(4096, [charm, lure, radar, fishing, masuda, dynamax]),
  ): GameChoice => gameChoices(data([game(1, 'g', '2020-01-01')], rows), new Map([[1, odds]]), now)[0];

  it('lists every line of every group as an entry, with the base line named after its group', () => {
    const rows = [row(1, 'raid'), row(1, 'gift', { conditions: { starter: true } }), row(1, 'wild'), row(1, 'static')];
    expect(methodChoices(choice(rows), [], false)).toEqual([
      { key: 'wild:base', slug: null, name: 'Wild, full odds', odds: 4096, detail: null },
      {
        key: 'wild:radar',
        slug: 'radar',
        name: 'Poké Radar',
        odds: 200,
        detail: 'at its best · Chain 40+ · Shaking grass',
      },
      { key: 'wild:fishing', slug: 'fishing', name: 'Chain fishing', odds: 4096 / 3, detail: null },
      { key: 'static:base', slug: null, name: 'Static encounter, full odds', odds: 4096, detail: null },
      { key: 'gift:base', slug: null, name: 'Starter, full odds', odds: 4096, detail: null },
      { key: 'raid:base', slug: null, name: 'Raid, full odds', odds: 4096, detail: null },
      { key: 'raid:adventure', slug: 'adventure', name: 'Dynamax Adventure', odds: 300, detail: 'Max Lair' },
    ]);
  });

  it('changes names and odds, never keys, as modifiers are ticked', () => {
    const rows = [row(1, 'wild'), row(1, 'raid')];
    const plain = methodChoices(choice(rows), [], false);
    const ticked = methodChoices(choice(rows), ['shiny-charm', 'lure'], false);
    expect(ticked.map((c) => c.key)).toEqual(plain.map((c) => c.key));
    expect(ticked.map((c) => [c.name, c.odds])).toEqual([
      ['Wild, with Shiny Charm + Lure', 1024],
      ['Poké Radar', 200],
      ['Chain fishing', 4096 / 5],
      ['Raid, full odds', 4096],
      ['Dynamax Adventure', 100],
    ]);
  });

  it('offers breeding for a breedable species in a game with breeding, when the form has any row there', () => {
    const evolutionOnly = [row(1, 'evolution')];
    const keys = (c: GameChoice | null, breedable: boolean) =>
      methodChoices(c, ['shiny-charm'], breedable).map((m) => [m.key, m.name, m.odds]);
    expect(keys(choice(evolutionOnly), true)).toEqual([
      ['egg:base', 'Breeding, full odds', 4096],
      ['egg:masuda', 'Masuda method', 512],
    ]);
    expect(keys(choice(evolutionOnly), false)).toEqual([]);
    expect(keys(choice(evolutionOnly, gameOdds(4096, [masuda], false)), true)).toEqual([]);
  });

  it('offers nothing without a game, without odds, or at base odds the arithmetic refuses', () => {
    expect(methodChoices(null, [], true)).toEqual([]);
    expect(methodChoices(choice([]), [], true)).toEqual([]);
    const refused = {
      ...choice([row(1, 'wild')]),
      odds: { ...gameOdds(0), rows: [{ method: 'wild', location: null, shinyStatus: 'available', conditions: {} }] },
    };
    expect(methodChoices(refused, [], true)).toEqual([]);
  });
});
