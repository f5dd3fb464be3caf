import { describe, expect, it } from 'vitest';
import { addPending, emptyPending } from '../cloud/pendingChanges';
import {
  clampStep,
  huntFromRow,
  huntStats,
  isCalendarDate,
  isCatchDate,
  shinyChance,
  shownCount,
  shownTally,
  tallyFromRow,
} from './huntRecords';
import { loadAllPages } from '../hunts/huntReads';
import { ok, fail } from '../cloud/dataResult';

export function huntRow(overrides: Record<string, unknown> = {}, forms: Record<string, unknown> = {}) {
  return {
    id: '0b7d2c1e-4f5a-4b6c-8d7e-9f0a1b2c3d4e',
    form_id: 25,
    game_id: 3,
    method_slug: null,
    method_name: 'Random encounters',
    odds: 4096,
    count: 12,
    count_start: 0,
    count_known: true,
    time_spent: 60,
    phase_of: null,
    phase_at: null,
    status: 'active',
    note: null,
    nickname: null,
    ball: null,
    gender: null,
    caught_on: null,
    started_at: '2025-01-01T00:00:00.000Z',
    found_at: null,
    updated_at: '2025-01-02T00:00:00.000Z',
    forms: {
      name: 'Pikachu',
      slug: 'pikachu',
      is_default: true,
      pokemon_id: 25,
      species: { id: 25, slug: 'pikachu' },
      ...forms,
    },
    games: { name: 'Red', slug: 'red' },
    ...overrides,
  };
}

describe('hunt rows', () => {
  it('maps a row, reading odds text as a number, unknown balls as null and the form slug by is_default', () => {
    const hunt = huntFromRow(huntRow({ odds: '8192', ball: 'pokeball' }))!;
    expect(hunt).toMatchObject({ odds: 8192, ball: null, count: 12, status: 'active', countKnown: true });
    expect(hunt.label).toEqual({
      formName: 'Pikachu',
      speciesSlug: 'pikachu',
      formSlug: null,
      pokemonId: 25,
      gameName: 'Red',
      gameSlug: 'red',
    });
    expect(huntFromRow(huntRow({ ball: 'poke' }))!.ball).toBe('poke');
    const other = huntFromRow(
      huntRow(
        {},
        {
          name: 'Alolan Raichu',
          slug: 'raichu-alola',
          is_default: false,
          pokemon_id: null,
          species: { id: 26, slug: 'raichu' },
        },
      ),
    )!;
    expect(other.label).toMatchObject({ formSlug: 'raichu-alola', pokemonId: 26 });
  });

  it('leaves out rows a screen could not show instead of throwing', () => {
    const bad = [
      null,
      huntRow({ forms: null }),
      huntRow({ games: undefined }),
      huntRow({ odds: 'lots' }),
      huntRow({ odds: 0.5 }),
      huntRow({ count: -1 }),
      huntRow({ count: 2.5 }),
      huntRow({ status: 'paused' }),
      huntRow({ id: 'not-a-uuid' }),
    ];
    for (const row of bad) expect(huntFromRow(row)).toBeNull();
  });

  it('maps tallies with the species number when the form has no picture of its own', () => {
    const row = {
      id: 1,
      hunt_id: 'h',
      form_id: 10,
      count: 3,
      created_at: 'x',
      forms: { name: 'Caterpie', pokemon_id: null, species: { id: 10 } },
    };
    expect(tallyFromRow(row)).toEqual({ huntId: 'h', formId: 10, formName: 'Caterpie', pokemonId: 10, count: 3 });
    expect(tallyFromRow({ ...row, forms: null })).toBeNull();
  });
});

describe('limits and dates', () => {
  it('clamps count steps', () => {
    const cases: [unknown, number][] = [
      [0, 1],
      [-3, 1],
      ['3', 1],
      [250, 100],
      [7.9, 7],
      [Number.NaN, 1],
      [Infinity, 1],
      [5, 5],
    ];
    for (const [value, step] of cases) expect(clampStep(value)).toBe(step);
  });

  it('knows calendar and catch dates', () => {
    expect(['2024-02-29', '2023-02-29', '2024-13-01', '2024-1-05'].map(isCalendarDate)).toEqual([
      true,
      false,
      false,
      false,
    ]);
    const lateOnTenth = Date.UTC(2025, 2, 10, 23, 30);
    expect(isCatchDate('2025-03-11', lateOnTenth)).toBe(true);
    expect(isCatchDate('2025-03-12', lateOnTenth)).toBe(false);
    expect(isCatchDate('1996-02-26', lateOnTenth)).toBe(false);
    expect(isCatchDate('1996-02-27', lateOnTenth)).toBe(true);
  });
});

describe('shown values and statistics', () => {
  it('adds queued deltas and never shows below zero', () => {
    const pending = addPending(emptyPending(), 'h', { count: -5, tallies: { '7': 2 } });
    expect(shownCount(3, pending, 'h')).toBe(0);
    expect(shownCount(3, pending, 'other')).toBe(3);
    expect(shownTally(1, pending, 'h', 7)).toBe(3);
    expect(shownTally(0, emptyPending(), 'h', 7)).toBe(0);
  });

  it('works out the chance of having met the shiny', () => {
    expect(shinyChance(4096, 4096)).toBeCloseTo(0.632, 3);
    expect(shinyChance(1, 1)).toBe(1);
    expect(shinyChance(4096, 0)).toBe(0);
    expect(() => shinyChance(4096, 1.5)).toThrow('encounters must be a non-negative integer, got 1.5');
    expect(() => shinyChance(0.5, 1)).toThrow('oddsDenominator must be >= 1, got 0.5');
    expect(huntStats(4096, 8192).timesOdds).toBe(2);
    expect(huntStats(Number.NaN, 3)).toEqual({ chanceByNow: 0, timesOdds: 0 });
  });
});

describe('loadAllPages', () => {
  it('reads pages of 1000 until a short one, asking again after exactly 1000 rows', async () => {
    const asked: [number, number][] = [];
    const rows = await loadAllPages('availability', async (from, to) => {
      asked.push([from, to]);
      return ok(from === 0 ? Array.from({ length: 1000 }, (_, i) => i) : []);
    });
    expect(rows).toHaveLength(1000);
    expect(asked).toEqual([
      [0, 999],
      [1000, 1999],
    ]);
  });

  it('fails at the first failed page with its message, or "no data"', async () => {
    await expect(
      loadAllPages('availability', async () => fail(0, 'offline', "Couldn't reach Velmora")),
    ).rejects.toThrow("Could not load availability: Couldn't reach Velmora");
    await expect(loadAllPages('games', async () => ok(null))).rejects.toThrow('Could not load games: no data');
  });
});
