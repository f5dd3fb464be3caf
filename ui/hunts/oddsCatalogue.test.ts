import { describe, expect, it } from 'vitest';
import { fail, ok, type DataResult } from '../cloud/dataResult';
import { loadGameOdds } from './oddsCatalogue';
import { catalogueAnswer, fakeReader } from './oddsFakeReader.testdata';

const rolls = (extraRolls: number) => ({ kind: 'rolls', extraRolls });

function methodRow(
  game_id: unknown,
  slug: unknown,
  odds_formula: unknown = rolls(1),
  more: Record<string, unknown> = {},
) {
  return {
    game_id,
    slug,
    name: typeof slug === 'string' ? slug.toUpperCase() : 'X',
    odds_formula,
    applies_to: ['wild'],
    is_modifier: false,
    stacks_with: [],
    location_match: null,
    how_match: [],
    scope_note: null,
    note: null,
    source_url: null,
    verified_at: null,
    ...more,
  };
}

const game = (
  id: unknown,
  parent_game_id: unknown = null,
  base_shiny_odds: unknown = 4096,
  has_breeding: unknown = true,
) => ({
  id,
  parent_game_id,
  base_shiny_odds,
  has_breeding,
});

const load = (games: unknown[], methods: unknown[], faults: Record<string, DataResult> = {}) =>
  loadGameOdds(fakeReader(catalogueAnswer({ odds_games: games, shiny_methods: methods }, faults)).reader);

const slugsOf = async (games: unknown[], methods: unknown[]) => {
  const odds = await load(games, methods);
  return Object.fromEntries([...odds].map(([id, g]) => [id, g.methods.map((m) => m.slug)]));
};

describe('loadGameOdds', () => {
  it("lists a parent's own methods first, each replaced in its place by the child's own, then the child's others", async () => {
    const games = [game(1), game(2, 1), game(3, 2), game(4, 99)];
    const methods = [
      methodRow(1, 'a'),
      methodRow(1, 'b', rolls(2)),
      methodRow(1, 'c'),
      methodRow(2, 'x'),
      methodRow(2, 'b', rolls(7)),
      methodRow(3, 'y'),
    ];
    expect(await slugsOf(games, methods)).toEqual({
      1: ['a', 'b', 'c'],
      2: ['a', 'b', 'c', 'x'],
      3: ['x', 'b', 'y'],
      4: [],
    });
    const odds = await load(games, methods);
    expect(odds.get(2)!.methods[1]).toMatchObject({ slug: 'b', formula: rolls(7) });
    // The grandchild inherits only its parent's own rows: the grandparent's a and c are not there.
    expect(odds.get(3)!.methods.map((m) => m.formula)).toEqual([rolls(1), rolls(7), rolls(1)]);
  });

  it("keeps each game's own base odds and breeding flag", async () => {
    const odds = await load([game(1, null, 8192, true), game(2, 1, 4096, false), game(3, null, '1365.5', 'yes')], []);
    expect([...odds.values()].map((g) => [g.base, g.hasBreeding])).toEqual([
      [8192, true],
      [4096, false],
      [1365.5, false],
    ]);
  });

  it('reads a method row into a method, the column lists read as lists of texts', async () => {
    const row = methodRow(
      1,
      'radar',
      { kind: 'steps', counter: 'Chain', steps: [{ from: 0, denominator: 9 }] },
      {
        name: 'Poké Radar',
        applies_to: ['wild', 3],
        is_modifier: 1,
        stacks_with: 'shiny-charm',
        location_match: 'Route',
        how_match: null,
        scope_note: 'Shaking grass',
        note: 'A note',
        source_url: 'https://example.org',
        verified_at: '2025-01-01',
      },
    );
    const [read] = (await load([game(1)], [row])).get(1)!.methods;
    expect(read).toEqual({
      slug: 'radar',
      name: 'Poké Radar',
      appliesTo: ['wild'],
      formula: { kind: 'steps', counter: 'Chain', steps: [{ from: 0, denominator: 9 }] },
      isModifier: false,
      stacksWith: [],
      locationMatch: 'Route',
      howMatch: [],
      scope: 'Shaking grass',
      note: 'A note',
      sourceUrl: 'https://example.org',
      verifiedAt: '2025-01-01',
    });
  });

  it('drops only the rows that do not read, and keeps the first of two rows with one slug', async () => {
    const methods = [
      methodRow(1, 'good'),
      methodRow(1, 'both-kinds', {
        kind: 'steps',
        counter: 'C',
        steps: [{ from: 0, extraRolls: 2, denominator: 100 }],
      }),
      methodRow(1, 'minus-one', { kind: 'steps', counter: 'C', steps: [{ from: 0, extraRolls: -1 }] }),
      methodRow(1, 'text-formula', '{"kind":"rolls","extraRolls":1}'),
      methodRow(1, ''),
      methodRow(1, 5),
      methodRow('1', 'text-game'),
      null,
      methodRow(1, 'twice', rolls(1)),
      methodRow(1, 'twice', rolls(9)),
      methodRow(2, 'other'),
    ];
    const odds = await load([game(1), game(2)], methods);
    expect(odds.get(1)!.methods.map((m) => [m.slug, m.formula])).toEqual([
      ['good', rolls(1)],
      ['twice', rolls(1)],
    ]);
    expect(odds.get(2)!.methods.map((m) => m.slug)).toEqual(['other']);
  });

  it('sends both reads at once and reports the games read first', async () => {
    const gate: { open?: () => void } = {};
    const opened = new Promise<void>((resolve) => (gate.open = resolve));
    const { reader, reads } = fakeReader(async (read) => {
      if (reads.length < 2) await opened;
      return read.key === 'odds_games'
        ? fail(503, 'unavailable', 'Down')
        : fail(0, 'offline', "Couldn't reach Velmora");
    });
    const loading = loadGameOdds(reader);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(reads.map((r) => [r.op, r.key])).toEqual([
      ['game-catalog', 'odds_games'],
      ['game-catalog', 'shiny_methods'],
    ]);
    gate.open!();
    await expect(loading).rejects.toThrow(new Error('Could not load games: Down'));

    await expect(load([], [], { shiny_methods: fail(0, 'offline', "Couldn't reach Velmora") })).rejects.toThrow(
      new Error("Could not load shiny methods: Couldn't reach Velmora"),
    );
    await expect(load([], [], { odds_games: ok(null) })).rejects.toThrow(new Error('Could not load games: no data'));
  });
});
