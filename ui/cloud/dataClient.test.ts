import { afterEach, describe, expect, it, vi } from 'vitest';
import { catalogueColumns } from './columns';
import { createDataClient, getDataClient, staleSessionAccount, type SessionSource } from './dataClient';
import type { DesktopSession } from './sessionStore';
import { fakeFetch, settle } from './testSupport';

const invokeMock = vi.hoisted(() => vi.fn(async () => null));
vi.mock('../shell/ipc', () => ({ invoke: invokeMock }));

const site = 'http://site.test';
const hunt = '0f8fad5b-d9cb-469f-a165-70867728950e';
const sessionOf = (tag: string, userId = 'u-1'): DesktopSession => ({
  token: `vel_${tag.padEnd(43, 'x')}`,
  expiresAt: '2030-01-01T00:00:00Z',
  user: { id: userId, email: 'ash@example.com' },
});

function sessions(initial: DesktopSession | null) {
  let listener: (s: DesktopSession | null) => void = () => {};
  const source = {
    current: vi.fn(async () => initial),
    subscribe: vi.fn((l: (s: DesktopSession | null) => void) => {
      listener = l;
      return () => {};
    }),
    refused: vi.fn(async (_token: string) => {}),
  } satisfies SessionSource;
  return { source, announce: (s: DesktopSession | null) => listener(s) };
}

type Handler = Parameters<typeof fakeFetch>[0];

function rig(handler: Handler, session: DesktopSession | null = sessionOf('a')) {
  const s = sessions(session);
  const http = fakeFetch(handler);
  const client = createDataClient({ siteUrl: site, sessions: s.source, fetcher: http.fetcher });
  return { client, http, ...s };
}

const bump = { p_id: hunt, p_delta: 1 };

describe('data actions', () => {
  it('while signed out answers "Not signed in" without a request; catalogue reads still work', async () => {
    const r = rig(() => ({ json: { data: { games: [{ id: 1 }] } } }), null);
    await expect(r.client.rpc('bump_hunt', bump)).resolves.toEqual({
      data: null,
      error: { status: 401, code: 'unauthorized', message: 'Not signed in' },
    });
    await expect(r.client.from('games').select(catalogueColumns.games).order('id')).resolves.toEqual({
      data: [{ id: 1 }],
      error: null,
    });
    expect(r.http.requests.map((q) => q.url)).toEqual([`${site}/api/desktop/data/game-catalog`]);
  });

  it('answers switched for a call bound to another user, without a request; unbound calls never do', async () => {
    const r = rig(() => ({ json: { data: 5 } }));
    await expect(r.client.forUser('u-2').rpc('bump_hunt', bump)).resolves.toEqual({
      data: null,
      error: { status: 0, code: 'switched', message: 'Someone else is signed in to the desktop app' },
    });
    expect(r.http.requests).toHaveLength(0);
    await expect(r.client.forUser('u-1').rpc('bump_hunt', bump)).resolves.toEqual({ data: 5, error: null });
    await expect(r.client.rpc('bump_hunt', bump)).resolves.toEqual({ data: 5, error: null });
  });

  it('sends an idempotency key as the Idempotency-Key header, on that call alone', async () => {
    const r = rig(() => ({ json: { data: 5 } }));
    await r.client.forUser('u-1').rpc('bump_hunt', bump, { idempotencyKey: 'key-0001' });
    await r.client.rpc('bump_hunt', bump);
    expect(r.http.requests.map((q) => q.headers['idempotency-key'] ?? null)).toEqual(['key-0001', null]);
  });

  it.each([
    [
      '200 without data',
      { json: { ok: true } },
      { status: 200, code: 'failed', message: 'Velmora refused the change' },
    ],
    [
      '200 that is not JSON',
      { text: '<html>' },
      { status: 200, code: 'failed', message: 'Velmora refused the change' },
    ],
    [
      '403 with only an error',
      { status: 403, json: { error: 'forbidden' } },
      { status: 403, code: 'forbidden', message: 'Velmora refused the change' },
    ],
    [
      '409 with code and message',
      { status: 409, json: { code: 'limit', message: 'Ten overlays at most.' } },
      { status: 409, code: 'limit', message: 'Ten overlays at most.' },
    ],
    [
      '400 whose code is no text',
      { status: 400, json: { code: 7, message: { text: 'x' } } },
      { status: 400, code: 'failed', message: 'Velmora refused the change' },
    ],
    [
      '503 with a data member',
      { status: 503, json: { data: 1 } },
      { status: 503, code: 'failed', message: 'Velmora refused the change' },
    ],
    ['no answer', 'no answer' as const, { status: 0, code: 'offline', message: "Couldn't reach Velmora" }],
  ])('reports %s as its error', async (_, reply, error) => {
    const r = rig(() => reply);
    await expect(r.client.rpc('bump_hunt', bump)).resolves.toEqual({ data: null, error });
  });

  it('on 401 reports the token that was sent as refused and answers "Signed out"', async () => {
    let answer: (v: { status: number; json: object }) => void = () => {};
    const r = rig(() => new Promise((resolve) => (answer = resolve)));
    const call = r.client.from('hunts').delete().eq('id', hunt);
    const pending = call.then((x) => x);
    await settle();
    r.announce(sessionOf('b'));
    answer({ status: 401, json: { code: 'unauthorized' } });
    await expect(pending).resolves.toEqual({
      data: null,
      error: { status: 401, code: 'unauthorized', message: 'Signed out' },
    });
    expect(r.source.refused).toHaveBeenCalledWith(sessionOf('a').token);
  });

  it('answers offline when no answer comes within 20 seconds', async () => {
    vi.useFakeTimers();
    try {
      const r = rig(() => 'hang');
      let result: unknown;
      void r.client.rpc('bump_hunt', bump).then((x) => (result = x));
      await vi.advanceTimersByTimeAsync(19_999);
      expect(result).toBeUndefined();
      await vi.advanceTimersByTimeAsync(1);
      expect(result).toEqual({ data: null, error: { status: 0, code: 'offline', message: "Couldn't reach Velmora" } });
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('the session the client uses', () => {
  it('reads the store once, then follows what the store announces', async () => {
    const r = rig(() => ({ json: { data: [] } }));
    await r.client.from('overlays').select('x');
    await r.client.rpc('bump_hunt', bump);
    await r.client.rpc('bump_hunt', bump);
    expect(r.source.current).toHaveBeenCalledTimes(1);
    r.announce(sessionOf('b', 'u-2'));
    await r.client.rpc('bump_hunt', bump);
    expect(r.http.requests.at(-1)?.headers.authorization).toBe(`Bearer ${sessionOf('b').token}`);
    r.announce(null);
    await expect(r.client.rpc('bump_hunt', bump)).resolves.toMatchObject({ error: { message: 'Not signed in' } });
  });

  it('keeps a session announced while its first read was still under way', async () => {
    const r = rig(() => ({ json: { data: 1 } }));
    let finishRead: (s: DesktopSession | null) => void = () => {};
    r.source.current.mockImplementation(() => new Promise((resolve) => (finishRead = resolve)));
    const call = r.client.rpc('bump_hunt', bump);
    await settle();
    r.announce(sessionOf('new'));
    finishRead(sessionOf('old'));
    await call;
    expect(r.http.requests[0].headers.authorization).toBe(`Bearer ${sessionOf('new').token}`);
  });

  it('turns a keychain failure into a failed result, and reads again next time', async () => {
    const r = rig(() => ({ json: { data: 1 } }));
    r.source.current.mockRejectedValueOnce('The keyring is locked');
    await expect(r.client.rpc('bump_hunt', bump)).resolves.toEqual({
      data: null,
      error: { status: 0, code: 'failed', message: 'The keyring is locked' },
    });
    await expect(r.client.rpc('bump_hunt', bump)).resolves.toEqual({ data: 1, error: null });
  });
});

describe('catalogue reads', () => {
  const catalogue = {
    odds_games: [{ id: 1 }],
    games: [{ id: 1, slug: 'red' }],
    shiny_methods: [],
    transfer_routes: [],
    game_coverage: { not: 'a list' },
  };

  it('share one request while it runs; each caller takes its own part', async () => {
    let release: () => void = () => {};
    const r = rig(() => new Promise((resolve) => (release = () => resolve({ json: { data: catalogue } }))), null);
    const odds = r.client
      .from('games')
      .select(catalogueColumns.oddsGames)
      .order('id')
      .then((x) => x);
    const games = r.client
      .from('games')
      .select(catalogueColumns.games)
      .order('id')
      .then((x) => x);
    const coverage = r.client
      .from('game_coverage')
      .select(catalogueColumns.gameCoverage)
      .then((x) => x);
    await settle();
    release();
    await expect(odds).resolves.toEqual({ data: [{ id: 1 }], error: null });
    await expect(games).resolves.toEqual({ data: [{ id: 1, slug: 'red' }], error: null });
    await expect(coverage).resolves.toEqual({
      data: null,
      error: { status: 0, code: 'failed', message: 'Velmora answered an unexpected shape' },
    });
    expect(r.http.requests).toHaveLength(1);
    expect(r.http.requests[0].headers).toEqual({});
    expect(r.source.current).not.toHaveBeenCalled();

    const again = r.client
      .from('games')
      .select(catalogueColumns.games)
      .order('id')
      .then((x) => x);
    await settle();
    release();
    await again;
    expect(r.http.requests).toHaveLength(2);
  });

  it.each([
    [[1000, 1999], 200, 1000],
    [[0, 999], 1000, 0],
    [[2000, 2999], 0, undefined],
  ] as const)('a page %j of 1,200 availability rows holds %i rows', async (range, length, first) => {
    const rows = Array.from({ length: 1200 }, (_, id) => ({ id }));
    const r = rig(() => ({ json: { data: { availability: rows, home_blocks: [] } } }), null);
    const result = await r.client
      .from('availability')
      .select(catalogueColumns.availability)
      .eq('form_id', 25)
      .eq('status', 'published')
      .order('id')
      .range(range[0], range[1]);
    expect(result.error).toBeNull();
    expect(result.data).toHaveLength(length);
    expect((result.data as { id: number }[])[0]?.id).toBe(first);
  });

  it('reports a refused or unanswered read', async () => {
    const refused = rig(() => ({ status: 400, json: { code: 'bad_request' } }), null);
    await expect(
      refused.client.from('home_blocks').select(catalogueColumns.homeBlocks).eq('form_id', 0),
    ).resolves.toEqual({
      data: null,
      error: { status: 400, code: 'bad_request', message: 'Velmora refused the read' },
    });
    const down = rig(() => 'no answer', null);
    await expect(
      down.client.from('transfer_routes').select(catalogueColumns.transferRoutes).order('id'),
    ).resolves.toMatchObject({
      error: { code: 'offline' },
    });
  });
});

describe('the client of the process', () => {
  afterEach(() => invokeMock.mockClear());

  it('names the keychain account of an earlier backend from the first label of its host', () => {
    expect(staleSessionAccount('http://127.0.0.1:54321')).toBe('sb-127-auth-token');
    expect(staleSessionAccount('https://abcdefgh.supabase.co')).toBe('sb-abcdefgh-auth-token');
    expect(staleSessionAccount('not a url')).toBeNull();
  });

  it('removes that account once, at its first use, without waiting for it', () => {
    const first = getDataClient();
    expect(getDataClient()).toBe(first);
    const deletes = invokeMock.mock.calls.filter((c) => (c as unknown[])[0] === 'keychain_delete');
    expect(deletes).toEqual([['keychain_delete', { key: 'sb-127-auth-token' }]]);
  });
});
