import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { catalogueColumns, overlayColumns } from '../cloud/columns';
import type { DataClient } from '../cloud/dataClient';
import { insertTestHunt, signedIn, startSite, type TestSite } from '../cloud/testSite';
import {
  nextOverlayName,
  overlayLink,
  overlayRowValues,
  overlaysFromRows,
  readOverlaySettings,
  type Overlay,
  type OverlaySettings,
} from './overlayRecords';

let site: TestSite;
let client: DataClient;
let game: number;

beforeAll(async () => {
  site = await startSite();
  ({ client } = await signedIn(site, 'overlays@example.com'));
  const games = await client.from('games').select(catalogueColumns.games).order('id');
  game = (games.data as { id: number }[])[0].id;
});

afterAll(async () => {
  await site?.stop();
});

async function load(): Promise<Overlay[]> {
  const result = await client.from('overlays').select(overlayColumns).order('created_at').order('id');
  expect(result.error).toBeNull();
  return overlaysFromRows(result.data);
}

async function save(id: string, working: OverlaySettings): Promise<void> {
  const settings = readOverlaySettings(working)!;
  const result = await client.from('overlays').update(overlayRowValues(settings, Date.now())).eq('id', id).select('id');
  expect(result).toEqual({ data: [{ id }], error: null });
}

async function pageState(token: string): Promise<{ status: number; settings?: unknown }> {
  const res = await fetch(`${overlayLink(token, site.url)}/state`);
  if (!res.ok) return { status: res.status };
  const body = (await res.json()) as { data: { settings: unknown } };
  return { status: res.status, settings: body.data.settings };
}

describe('overlay records on the website', () => {
  it("reads a new overlay with the server's settings, and a saved one exactly as written", async () => {
    const made = await client.rpc('create_overlay', {
      p_name: nextOverlayName((await load()).map((o) => o.config.name)),
    });
    const id = made.data as string;
    const [fresh] = await load();
    expect(fresh).toEqual({
      id,
      token: expect.any(String),
      config: {
        name: 'Main',
        follow: 'latest',
        huntIds: [],
        arrange: 'column',
        layout: 'row',
        design: 'classic',
        color: null,
        spriteShiny: true,
        showSprite: true,
        showName: true,
        showOdds: true,
        showChance: true,
        showOthers: false,
      },
    });

    const hunts = [await insertTestHunt(client, game), await insertTestHunt(client, game)];
    const working: OverlaySettings = {
      ...fresh.config,
      name: '  Stream corner ',
      follow: 'hunts',
      huntIds: [hunts[1], hunts[0]],
      arrange: 'row',
      layout: 'card',
      design: 'badge',
      color: '#3ecf8e',
      spriteShiny: false,
      showOthers: true,
    };
    await save(id, working);
    const [saved] = await load();
    expect(saved.config).toEqual({ ...working, name: 'Stream corner' });

    // The overlay page behind the link draws the same settings.
    const page = await pageState(saved.token);
    expect(page.status).toBe(200);
    expect(readOverlaySettings(page.settings)).toEqual(saved.config);

    await save(id, { ...saved.config, design: 'water' });
    expect((await load())[0].config).toMatchObject({ design: 'water', color: null });
  });

  it('makes the old link stop working when a new one is made', async () => {
    const [overlay] = await load();
    const made = await client.rpc('new_overlay_link', { p_id: overlay.id });
    expect(made.data).not.toBe(overlay.token);
    expect((await pageState(overlay.token)).status).toBe(404);
    expect((await pageState(made.data as string)).status).toBe(200);
  });

  it('names further overlays "Overlay n" and lists them in the order they were made', async () => {
    for (let i = 0; i < 2; i++) {
      await client.rpc('create_overlay', { p_name: nextOverlayName((await load()).map((o) => o.config.name)) });
    }
    expect((await load()).map((o) => o.config.name)).toEqual(['Stream corner', 'Overlay 2', 'Overlay 3']);
  });
});
