import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { assetBaseUrl } from '../cloud/buildSettings';
import { createDataClient, type DataClient } from '../cloud/dataClient';
import { startSite, type TestSite } from '../cloud/testSite';
import { searchForms } from './search';
import { spriteUrl } from './spriteUrl';

let site: TestSite;
let client: DataClient;

// Catalogue reads need no session.
const signedOut = { current: async () => null, subscribe: () => () => {}, refused: async () => {} };

beforeAll(async () => {
  site = await startSite();
  client = createDataClient({ siteUrl: site.url, sessions: signedOut });
});

afterAll(async () => {
  await site?.stop();
});

beforeEach(async () => {
  await site.fault('none');
  await site.clearRequests();
});

// The catalogue reads the website saw, as the action and its query values.
const sent = async () =>
  (await site.requests()).map((r) => {
    const url = new URL(r.target, site.url);
    return { action: url.pathname.replace('/api/desktop/data/', ''), ...Object.fromEntries(url.searchParams) };
  });

describe('searchForms against the website', () => {
  it('finds a species by dex number, however it is written, without its battle-only forms', async () => {
    for (const typed of ['6', '#6', '#0006']) {
      const hits = await searchForms(client, typed);
      expect(hits).toEqual([
        {
          id: 6,
          name: 'Charizard',
          slug: 'charizard',
          dex: 6,
          speciesSlug: 'charizard',
          pokemonId: 6,
          isDefault: true,
        },
      ]);
    }
    expect(await sent()).toEqual(Array(3).fill({ action: 'search-forms', species_id: '6', limit: '8' }));
  });

  it('finds forms by part of their name, in any case, by species and then form order, at most the limit', async () => {
    const saur = await searchForms(client, 'SAUR');
    expect(saur.map((h) => h.name)).toEqual(['Bulbasaur', 'Ivysaur', 'Venusaur']);
    const pikachu = await searchForms(client, 'pikachu', 3);
    expect(pikachu.map((h) => [h.name, h.dex, h.pokemonId])).toEqual([
      ['Pikachu', 25, 25],
      ['Cosplay Pikachu', 25, 10085],
      ['Pikachu Rock Star', 25, 10080],
    ]);
    const flabebe = await searchForms(client, 'FLABÉBÉ');
    expect(flabebe[0]).toMatchObject({ name: 'Flabébé', dex: 669 });
    expect(flabebe.every((h) => h.dex === 669)).toBe(true);
    expect(await searchForms(client, '12345')).toEqual([]);
    expect(await sent()).toEqual([
      { action: 'search-forms', name: 'SAUR', limit: '8' },
      { action: 'search-forms', name: 'pikachu', limit: '3' },
      { action: 'search-forms', name: 'FLABÉBÉ', limit: '8' },
      { action: 'search-forms', name: '12345', limit: '8' },
    ]);
  });

  it('sends nothing for a text with nothing left to search for', async () => {
    for (const typed of ['%_,()', '  ', '#0']) expect(await searchForms(client, typed)).toEqual([]);
    expect(await sent()).toEqual([]);
  });

  it('searches for a name with a wildcard in it without the wildcard', async () => {
    expect((await searchForms(client, 'charizar*')).map((h) => h.name)).toEqual(['Charizard']);
  });

  it('fails with a text when the website refuses the read or cannot be reached', async () => {
    await site.fault('503', ['search-forms']);
    await expect(searchForms(client, 'pika')).rejects.toMatch(/^Could not search Pokémon: .+/);
    const unreachable = createDataClient({ siteUrl: 'http://127.0.0.1:9', sessions: signedOut });
    await expect(searchForms(unreachable, 'pika')).rejects.toBe("Could not search Pokémon: Couldn't reach Velmora");
  });
});

describe('sprite pictures on the website', () => {
  const onSite = (url: string) => url.replace(assetBaseUrl, `${site.url}/storage/v1/object/public`);

  it('serves the picture of a Pokémon and its shiny colours where spriteUrl points', async () => {
    expect(spriteUrl(25, false)).toBe(`${assetBaseUrl}/sprites/pokemon/25.png`);
    expect(spriteUrl(10085, true)).toBe(`${assetBaseUrl}/sprites/pokemon/shiny/10085.png`);
    for (const url of [spriteUrl(25, false), spriteUrl(10085, true)]) {
      const answer = await fetch(onSite(url));
      expect(answer.status).toBe(200);
      expect(answer.headers.get('content-type')).toBe('image/png');
      expect(new Uint8Array(await answer.arrayBuffer()).slice(1, 4)).toEqual(new TextEncoder().encode('PNG'));
    }
  });

  it('has no picture for a number no Pokémon has', async () => {
    expect((await fetch(onSite(spriteUrl(99999, true)))).status).toBe(404);
  });
});
