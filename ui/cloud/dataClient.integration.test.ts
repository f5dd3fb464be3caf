import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { catalogueColumns, huntColumns, overlayColumns } from './columns';
import type { DataClient } from './dataClient';
import { shapeCases, type ShapeIds } from './queryShapes.testdata';
import { insertTestHunt, signedIn, startSite, type TestSite } from './testSite';

let site: TestSite;
let client: DataClient;
let ids: ShapeIds;

const startHunt = (game: number) => insertTestHunt(client, game);

beforeAll(async () => {
  site = await startSite();
  ({ client } = await signedIn(site, 'shapes@example.com'));
  const games = await client.from('games').select(catalogueColumns.games).order('id');
  const game = (games.data as { id: number }[])[0].id;
  const overlay = await client.rpc('create_overlay', { p_name: 'Stream' });
  ids = {
    hunt: await startHunt(game),
    otherHunt: crypto.randomUUID(),
    overlay: overlay.data as string,
    game,
    form: 25,
    species: 25,
  };
});

afterAll(async () => {
  await site?.stop();
});

// A request target as path plus its query pairs decoded and sorted, so the site's log and the
// expected address compare alike.
function target(text: string): string {
  const [path, query = ''] = text.split('?');
  const pairs = [...new URLSearchParams(query)].map(([k, v]) => `${k}=${v}`).sort();
  return pairs.length ? `${path}?${pairs.join('&')}` : path;
}

describe('the data client against the website', () => {
  it('sends every query shape the app uses to its action, and each is accepted', async () => {
    for (const shape of shapeCases) {
      await site.clearRequests();
      const result = await shape.send(client, ids);
      const want = shape.request(ids);
      const seen = await site.requests();
      expect({ shape: shape.name, error: result.error }).toEqual({ shape: shape.name, error: null });
      expect(
        seen.map((r) => ({
          method: r.method,
          target: target(r.target),
          status: r.status,
          authorization: r.authorization,
        })),
      ).toEqual([
        {
          method: want.method,
          target: target(`/api/desktop/data/${want.path}`),
          status: 200,
          authorization: !want.public,
        },
      ]);
    }
  });

  it('answers every other shape unsupported without a request', async () => {
    await site.clearRequests();
    const limit299 = await client
      .from('hunts')
      .select(huntColumns)
      .in('status', ['active', 'ended'])
      .order('updated_at', { ascending: false })
      .limit(299);
    const star = await client
      .from('forms')
      .select(catalogueColumns.forms)
      .eq('is_battle_only', false)
      .ilike('name', '%mr*%')
      .order('species_id')
      .order('sort_order')
      .limit(8);
    const unknown = await client.rpc('delete_account', {});
    for (const result of [limit299, star, unknown]) expect(result.error?.code).toBe('unsupported');
    expect(await site.requests()).toEqual([]);
  });

  it('reads a hunt back in the shape the column text names', async () => {
    const hunt = await startHunt(ids.game);
    const list = await client
      .from('hunts')
      .select(huntColumns)
      .in('status', ['active', 'ended'])
      .order('updated_at', { ascending: false })
      .limit(300);
    expect(list.error).toBeNull();
    const row = (list.data as Record<string, unknown>[]).find((h) => h.id === hunt)!;
    expect(Object.keys(row)).toEqual([
      'id',
      'form_id',
      'game_id',
      'method_slug',
      'method_name',
      'odds',
      'count',
      'count_start',
      'count_known',
      'time_spent',
      'phase_of',
      'phase_at',
      'status',
      'note',
      'nickname',
      'ball',
      'gender',
      'caught_on',
      'started_at',
      'found_at',
      'updated_at',
      'forms',
      'games',
    ]);
    expect(row.forms).toMatchObject({ species: { id: expect.any(Number) } });
  });

  it('reports an answer without data as a refusal', async () => {
    await site.fault('nodata', ['data/list-overlays']);
    try {
      const result = await client.from('overlays').select(overlayColumns).order('created_at').order('id');
      expect(result).toEqual({
        data: null,
        error: { status: 200, code: 'failed', message: 'Velmora refused the change' },
      });
    } finally {
      await site.fault('none');
    }
  });
});
