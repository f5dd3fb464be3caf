import { describe, expect, it } from 'vitest';
import { fail, ok, type DataResult } from '../cloud/dataResult';
import { loadFormAvailability, rowEnded, type AvailabilityRow } from './availability';
import { catalogueAnswer, fakeReader } from './oddsFakeReader.testdata';

describe('rowEnded', () => {
  const now = Date.parse('2025-03-10T12:00:00Z');
  const row = (conditions: Record<string, unknown>, windowEnd: string | null) => ({ conditions, windowEnd });
  it.each<[string, Pick<AvailabilityRow, 'conditions' | 'windowEnd'>, boolean]>([
    ['closed access, whatever its window', row({ access: 'closed' }, '2099-01-01T00:00:00Z'), true],
    ['closed access without a window', row({ access: 'closed' }, null), true],
    ['other access without a window', row({ access: 'open' }, null), false],
    ['no bounds', row({}, null), false],
    ['an end in the future', row({}, '2025-03-10T12:00:00.001Z'), false],
    ['exactly at the end instant', row({}, '2025-03-10T12:00:00Z'), true],
    ['an end in the past', row({}, '2025-03-10T11:59:59Z'), true],
    ['an end written with an offset, read as that instant', row({}, '2025-03-10T13:00:00+01:00'), true],
    ['an end that does not read as a time', row({}, 'next spring'), false],
  ])('%s', (_, r, ended) => {
    expect(rowEnded(r, now)).toBe(ended);
  });

  it('reads a window kept in local time as the instant its text gives, with no shift', () => {
    const local = { conditions: {}, windowEnd: '2025-03-10T12:00:00Z', windowTzMode: 'local' };
    expect(rowEnded(local, now - 1)).toBe(false);
    expect(rowEnded(local, now)).toBe(true);
  });
});

function availabilityRow(id: number, more: Record<string, unknown> = {}) {
  return {
    id,
    form_id: 25,
    game_id: 1,
    method: 'wild',
    location: 'Route 1',
    conditions: { how: ['walk'] },
    version_exclusive: null,
    shiny_status: 'available',
    window_start: null,
    window_end: null,
    window_tz_mode: null,
    kind: 'encounter',
    source_url: null,
    verified_at: null,
    origin: 'test',
    reviewed_at: null,
    regions: ['Kanto'],
    areas: [],
    ...more,
  };
}

const rows = (n: number) => Array.from({ length: n }, (_, i) => availabilityRow(i + 1));

describe('loadFormAvailability', () => {
  const lists = {
    availability: rows(3),
    games: [
      {
        id: 1,
        slug: 'red-blue',
        name: 'Red and Blue',
        platform: 'Game Boy',
        status: 'released',
        versions: ['red', 'blue'],
        parent_game_id: null,
        release_date: '1998-09-28',
      },
      {
        id: 2,
        slug: 'dlc',
        name: 'The DLC',
        platform: null,
        status: null,
        versions: [],
        parent_game_id: 1,
        release_date: '2020-01-01',
      },
    ],
    transfer_routes: [{ from_game_id: 1, to_target: 'home', via: 'Bank', window_end: null }],
    game_coverage: [
      { game_id: 1, wild_rows: 10 },
      { game_id: 2, wild_rows: 0 },
      { game_id: 3 },
      { game_id: null, wild_rows: 5 },
      { game_id: 4, wild_rows: 1 },
    ],
    home_blocks: [{ game_id: 2, note: "Can't leave." }],
  };

  it('maps the five reads into the form’s data', async () => {
    const data = await loadFormAvailability(fakeReader(catalogueAnswer(lists)).reader, 25);
    expect(data.rows[0]).toEqual({
      id: 1,
      formId: 25,
      gameId: 1,
      method: 'wild',
      location: 'Route 1',
      conditions: { how: ['walk'] },
      versionExclusive: null,
      shinyStatus: 'available',
      windowStart: null,
      windowEnd: null,
      windowTzMode: null,
      kind: 'encounter',
      sourceUrl: null,
      verifiedAt: null,
      origin: 'test',
      reviewedAt: null,
      regions: ['Kanto'],
      areas: [],
    });
    expect(data.games[1]).toEqual({
      id: 2,
      slug: 'dlc',
      name: 'The DLC',
      platform: null,
      status: null,
      versions: [],
      parentGameId: 1,
      releaseDate: '2020-01-01',
    });
    expect(data.routes).toEqual([{ fromGameId: 1, toTarget: 'home', via: 'Bank', windowEnd: null }]);
    expect(data.coveredGameIds).toEqual([1, 4]);
    expect(data.homeBlocks).toEqual([{ gameId: 2, note: "Can't leave." }]);
  });

  it('reads conditions that are not an object as none, and skips rows it cannot place', async () => {
    const odd = [
      availabilityRow(1, { conditions: null }),
      availabilityRow(2, { conditions: ['closed'] }),
      availabilityRow(3, { conditions: 'closed' }),
      availabilityRow(4, { game_id: null }),
      availabilityRow(5, { method: 7 }),
      'not a row',
      availabilityRow(6, { conditions: { access: 'closed', starter: true } }),
    ];
    const data = await loadFormAvailability(fakeReader(catalogueAnswer({ ...lists, availability: odd })).reader, 25);
    expect(data.rows.map((r) => [r.id, r.conditions])).toEqual([
      [1, {}],
      [2, {}],
      [3, {}],
      [6, { access: 'closed', starter: true }],
    ]);
  });

  it('reads the rows in pages of 1,000 until a shorter page', async () => {
    for (const [count, pages] of [
      [
        2500,
        [
          [0, 999],
          [1000, 1999],
          [2000, 2999],
        ],
      ],
      [
        1000,
        [
          [0, 999],
          [1000, 1999],
        ],
      ],
      [0, [[0, 999]]],
    ] as const) {
      const { reader, reads } = fakeReader(catalogueAnswer({ ...lists, availability: rows(count) }));
      const data = await loadFormAvailability(reader, 25);
      expect(data.rows.map((r) => r.id)).toEqual(rows(count).map((r) => r.id));
      expect(reads.filter((r) => r.key === 'availability').map((r) => r.range)).toEqual(pages);
      expect(reads.every((r) => r.key !== 'availability' || r.query === '?form_id=25')).toBe(true);
    }
  });

  it('fails at once on a failed page, without waiting for the other reads', async () => {
    const { reader } = fakeReader((read) => {
      if (read.key !== 'availability') return new Promise<DataResult>(() => {});
      if (read.range![0] === 0) return ok(rows(1000));
      return fail(0, 'offline', "Couldn't reach Velmora");
    });
    await expect(loadFormAvailability(reader, 25)).rejects.toThrow(
      new Error("Could not load availability: Couldn't reach Velmora"),
    );
    const empty = fakeReader(() => ok(null)).reader;
    await expect(loadFormAvailability(empty, 25)).rejects.toThrow(new Error('Could not load availability: no data'));
  });

  it('reports the first failed read in the order games, transfer routes, game coverage, HOME blocks', async () => {
    const down = (message: string) => fail(503, 'unavailable', message);
    const cases: [Record<string, DataResult>, string][] = [
      [
        { games: down('g'), transfer_routes: down('t'), game_coverage: down('c'), home_blocks: down('h') },
        'Could not load games: g',
      ],
      [
        { transfer_routes: down('t'), game_coverage: down('c'), home_blocks: down('h') },
        'Could not load transfer routes: t',
      ],
      [{ game_coverage: down('c'), home_blocks: down('h') }, 'Could not load game coverage: c'],
      [{ home_blocks: down('h') }, 'Could not load HOME blocks: h'],
    ];
    for (const [faults, message] of cases) {
      await expect(loadFormAvailability(fakeReader(catalogueAnswer(lists, faults)).reader, 25)).rejects.toThrow(
        new Error(message),
      );
    }
  });
});
