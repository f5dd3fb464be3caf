import { describe, expect, it } from 'vitest';
import { catalogueColumns, huntColumns, overlayColumns, tallyColumns } from './columns';
import { createDataClient, type DataClient } from './dataClient';
import { shapeCases, type ShapeIds } from './queryShapes.testdata';
import { fakeFetch } from './testSupport';
import type { DesktopSession } from './sessionStore';

const site = 'http://site.test';
const signedIn: DesktopSession = {
  token: `vel_${'t'.repeat(43)}`,
  expiresAt: '2030-01-01T00:00:00Z',
  user: { id: 'u-1', email: 'ash@example.com' },
};

const ids: ShapeIds = {
  hunt: '0f8fad5b-d9cb-469f-a165-70867728950e',
  otherHunt: '7c9e6679-7425-40de-944b-e07fc1f90ae7',
  overlay: '1b9d6bcd-bbfd-4b2d-9b5d-ab8dfbbd4bed',
  game: 3,
  form: 25,
  species: 25,
};

function client(answer: unknown = []) {
  const http = fakeFetch((req) => ({
    json: { data: req.url.includes('game-catalog') || req.url.includes('form-availability') ? {} : answer },
  }));
  const c = createDataClient({
    siteUrl: site,
    fetcher: http.fetcher,
    sessions: { current: async () => signedIn, subscribe: () => () => {}, refused: async () => {} },
  });
  return { c, http };
}

describe('the query shapes the app sends', () => {
  it.each(shapeCases.map((s) => [s.name, s] as const))('%s becomes its one request', async (_, shape) => {
    const { c, http } = client();
    const result = await shape.send(c, ids);
    expect(result.error?.code).not.toBe('unsupported');
    expect(http.requests).toHaveLength(1);
    const [req] = http.requests;
    const want = shape.request(ids);
    expect(req.method).toBe(want.method);
    expect(req.url).toBe(`${site}/api/desktop/data/${want.path}`);
    expect(req.body).toEqual(want.body);
    if (want.body !== undefined) expect(Object.keys(req.body as object)).toEqual(Object.keys(want.body as object));
    expect(req.cache).toBe('no-store');
    const expectedHeaders: Record<string, string> = want.public
      ? {}
      : want.method === 'GET'
        ? { authorization: `Bearer ${signedIn.token}` }
        : { authorization: `Bearer ${signedIn.token}`, 'content-type': 'application/json' };
    expect(req.headers).toEqual(expectedHeaders);
  });
});

const hunts = (c: DataClient) => c.from('hunts').select(huntColumns);
const forms = (c: DataClient) => c.from('forms').select(catalogueColumns.forms).eq('is_battle_only', false);
const formOrder = <T extends { order: (c: string) => T }>(q: T) => q.order('species_id').order('sort_order');
const details = { nickname: null, ball: null, gender: null, updated_at: 'now' };

describe('shapes the desktop API does not serve', () => {
  it.each<[string, (c: DataClient) => PromiseLike<unknown>]>([
    [
      'a hunt list with limit 299',
      (c) => hunts(c).in('status', ['active', 'ended']).order('updated_at', { ascending: false }).limit(299),
    ],
    [
      'a hunt list with the statuses swapped',
      (c) => hunts(c).in('status', ['ended', 'active']).order('updated_at', { ascending: false }).limit(300),
    ],
    [
      'a hunt list in ascending order',
      (c) => hunts(c).in('status', ['active', 'ended']).order('updated_at').limit(300),
    ],
    [
      'hunt columns with one space more',
      (c) =>
        c
          .from('hunts')
          .select(`${huntColumns} `)
          .in('status', ['active', 'ended'])
          .order('updated_at', { ascending: false })
          .limit(300),
    ],
    ['phases with a range', (c) => hunts(c).eq('phase_of', 'x').order('phase_at').order('found_at').range(0, 9)],
    [
      'tallies with one row',
      (c) => c.from('hunt_tallies').select(tallyColumns).in('hunt_id', []).order('created_at').maybeSingle(),
    ],
    ['breedable without maybeSingle', (c) => c.from('species').select('breedable').eq('id', 25)],
    ['overlays in another order', (c) => c.from('overlays').select(overlayColumns).order('id').order('created_at')],
    ['a query with no verb', (c) => c.from('hunts').eq('id', 'x')],
    ['a select of all columns', (c) => c.from('hunts').select()],
    ['an or filter', (c) => hunts(c).or('status.eq.active').order('updated_at', { ascending: false }).limit(300)],
    ['a not filter', (c) => hunts(c).not('status', 'eq', 'found').order('updated_at', { ascending: false }).limit(300)],
    ['a name search holding an asterisk', (c) => formOrder(forms(c).ilike('name', '%mr*%')).limit(8)],
    ['a name search with nothing between the %', (c) => formOrder(forms(c).ilike('name', '%%')).limit(8)],
    ['a name search without the trailing %', (c) => formOrder(forms(c).ilike('name', '%pika')).limit(8)],
    [
      'a form search of battle-only forms',
      (c) =>
        formOrder(c.from('forms').select(catalogueColumns.forms).eq('is_battle_only', true).eq('species_id', 25)).limit(
          8,
        ),
    ],
    ['a form search with a fractional species', (c) => formOrder(forms(c).eq('species_id', 2.5)).limit(8)],
    ['a form search without a limit', (c) => formOrder(forms(c).eq('species_id', 25))],
    [
      'availability without a range',
      (c) =>
        c
          .from('availability')
          .select(catalogueColumns.availability)
          .eq('form_id', 25)
          .eq('status', 'published')
          .order('id'),
    ],
    [
      'availability of drafts',
      (c) =>
        c
          .from('availability')
          .select(catalogueColumns.availability)
          .eq('form_id', 25)
          .eq('status', 'draft')
          .order('id')
          .range(0, 999),
    ],
    [
      'availability of an unsafe integer',
      (c) =>
        c
          .from('availability')
          .select(catalogueColumns.availability)
          .eq('form_id', 2 ** 53)
          .eq('status', 'published')
          .order('id')
          .range(0, 999),
    ],
    [
      'HOME blocks of a form given as text',
      (c) => c.from('home_blocks').select(catalogueColumns.homeBlocks).eq('form_id', '25'),
    ],
    ['games with a limit', (c) => c.from('games').select(catalogueColumns.games).order('id').limit(10)],
    [
      'game coverage with an order',
      (c) => c.from('game_coverage').select(catalogueColumns.gameCoverage).order('game_id'),
    ],
    ['an insert asking for its row back', (c) => c.from('hunts').insert({ id: 'x' }).select('id')],
    ['an insert into overlays', (c) => c.from('overlays').insert({ name: 'x' })],
    ['an update without asking for the ids', (c) => c.from('hunts').update(details).eq('id', 'x')],
    [
      'an update of an unknown member set',
      (c) =>
        c
          .from('hunts')
          .update({ ...details, note: null })
          .eq('id', 'x')
          .select('id'),
    ],
    [
      'an update with a second filter',
      (c) => c.from('hunts').update(details).eq('id', 'x').eq('status', 'active').select('id'),
    ],
    ['an update by another column', (c) => c.from('hunts').update(details).eq('form_id', 1).select('id')],
    ['an update of id null', (c) => c.from('hunts').update(details).eq('id', null).select('id')],
    ['an update with an order', (c) => c.from('hunts').update(details).eq('id', 'x').order('id').select('id')],
    [
      'a set-status that keeps a catch date',
      (c) =>
        c
          .from('hunts')
          .update({ status: 'ended', found_at: null, caught_on: '2025-01-01', updated_at: 'now' })
          .eq('id', 'x')
          .select('id'),
    ],
    ['a delete asking for its rows back', (c) => c.from('hunts').delete().eq('id', 'x').select('id')],
    ['a delete from species', (c) => c.from('species').delete().eq('id', 1)],
    ['an unknown procedure', (c) => c.rpc('drop_hunts', {})],
    ['a name inherited by every object', (c) => c.rpc('constructor', {})],
    ['toString', (c) => c.rpc('toString')],
    ['a procedure with an unknown argument', (c) => c.rpc('bump_hunt', { p_id: 'x', p_delta: 1, p_owner: 'u-2' })],
    ['an inherited argument name', (c) => c.rpc('bump_hunt', { p_id: 'x', constructor: 1 })],
  ])('%s answers unsupported without a request', async (_, send) => {
    const { c, http } = client();
    await expect(send(c)).resolves.toEqual({
      data: null,
      error: { status: 0, code: 'unsupported', message: 'Velmora on D1 does not serve this call from the desktop app' },
    });
    expect(http.requests).toHaveLength(0);
  });
});

describe('shape details', () => {
  it('sends a procedure argument set to null, and drops one left unset', async () => {
    const { c, http } = client('phase-id');
    await c.rpc('log_phase', { p_hunt: ids.hunt, p_form: 25, p_nickname: null, p_ball: undefined });
    expect(http.requests[0].body).toEqual({ hunt_id: ids.hunt, form_id: 25, nickname: null });
  });

  it('treats a found update with no found time as mark-found, since that rule comes first', async () => {
    const { c, http } = client();
    await c
      .from('hunts')
      .update({ status: 'found', found_at: null, caught_on: null, updated_at: 'now' })
      .eq('id', ids.hunt)
      .select('id');
    expect(http.requests[0].url).toBe(`${site}/api/desktop/data/mark-found`);
    expect(http.requests[0].body).toEqual({ hunt_id: ids.hunt, found_at: null, caught_on: null, updated_at: 'now' });
  });

  it('compares member sets without regard to order', async () => {
    const { c, http } = client();
    await c
      .from('hunts')
      .update({ updated_at: 'now', note: 'n', odds: 2, method_name: 'm' })
      .eq('id', ids.hunt)
      .select('id');
    expect(http.requests[0].url).toBe(`${site}/api/desktop/data/edit-hunt`);
  });

  it('always changes the overlay the filter names', async () => {
    const { c, http } = client();
    await c.from('overlays').update({ overlay_id: 'someone-else', name: 'x' }).eq('id', ids.overlay).select('id');
    expect(http.requests[0].body).toEqual({ overlay_id: ids.overlay, name: 'x' });
  });

  it('each await of a kept builder sends its own request, and builder steps leave the earlier builder as it was', async () => {
    const { c, http } = client();
    const base = c.from('overlays').select(overlayColumns).order('created_at');
    const list = base.order('id');
    await list;
    await list;
    await base;
    expect(http.requests.map((r) => r.url)).toEqual([
      `${site}/api/desktop/data/list-overlays`,
      `${site}/api/desktop/data/list-overlays`,
    ]);
  });
});
