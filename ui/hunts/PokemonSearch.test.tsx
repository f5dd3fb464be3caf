// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDataClient, type DataClient } from '../cloud/dataClient';
import type { Fetcher } from '../cloud/request';
import { startSite, type TestSite } from '../cloud/testSite';
import { PokemonSearch } from './PokemonSearch';
import type { FormSearchHit } from './search';
import { spriteUrl } from './spriteUrl';

let site: TestSite;
let client: DataClient;
// Every request the client sends, with a way to hold one back until the test lets it through.
let requests: { url: string; answered: Promise<unknown>; release: () => void }[];
let holdNext = false;

const signedOut = { current: async () => null, subscribe: () => () => {}, refused: async () => {} };

const recording: Fetcher = (url, init) => {
  let release = () => {};
  const gate = holdNext ? new Promise<void>((done) => (release = done)) : Promise.resolve();
  holdNext = false;
  const { signal: _signal, ...rest } = init;
  // Read to the end here, so that once `answered` settles only the client's own steps remain.
  const answered = gate
    .then(() => fetch(url, rest))
    .then(async (res) => new Response(await res.arrayBuffer(), { status: res.status, headers: res.headers }));
  requests.push({ url, answered: answered.catch(() => {}), release });
  return answered;
};

beforeAll(async () => {
  site = await startSite();
  client = createDataClient({ siteUrl: site.url, sessions: signedOut, fetcher: recording });
});

afterAll(async () => {
  await site?.stop();
});

beforeEach(async () => {
  requests = [];
  await site.fault('none');
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const searched = () => requests.map((r) => Object.fromEntries(new URL(r.url).searchParams));

/** Lets the requests sent so far be answered and the screen catch up. */
async function answered(only = requests) {
  await act(async () => {
    await Promise.all(only.map((r) => r.answered));
    await new Promise((done) => setImmediate(done));
  });
}

function setup(onPick = vi.fn()) {
  render(<PokemonSearch onPick={onPick} client={client} />);
  const field = screen.getByLabelText('Which Pokémon?') as HTMLInputElement;
  const type = (text: string) => fireEvent.change(field, { target: { value: text } });
  const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));
  const hits = () => screen.queryAllByRole('button').map((b) => b.textContent);
  return { field, type, wait, hits, onPick };
}

describe('PokemonSearch', () => {
  it('is a labelled field, focused at once, that does not autocomplete', () => {
    const { field } = setup();
    expect(field.id).toBe('pokemon-search');
    expect(field.placeholder).toBe('Name or dex number');
    expect(field.getAttribute('autocomplete')).toBe('off');
    expect(document.activeElement).toBe(field);
    cleanup();
    render(<PokemonSearch onPick={() => {}} autoFocus={false} client={client} />);
    expect(document.activeElement).not.toBe(screen.getByLabelText('Which Pokémon?'));
  });

  it('sends nothing for one letter, and searches two letters by name 200 ms after the last keystroke', async () => {
    const { type, wait, hits } = setup();
    type('c');
    await wait(1000);
    expect(requests).toEqual([]);
    type('ch');
    await wait(199);
    expect(requests).toEqual([]);
    await wait(1);
    expect(searched()).toEqual([{ name: 'ch', limit: '8' }]);
    await answered();
    expect(hits()).toHaveLength(8);
  });

  it('searches the single digit 7 by dex number and shows each hit with its shiny picture and number', async () => {
    const { type, wait, hits, onPick } = setup();
    type('7');
    await wait(200);
    expect(searched()).toEqual([{ species_id: '7', limit: '8' }]);
    await answered();
    expect(hits()).toEqual(['Squirtle#0007']);
    const button = screen.getByRole('button', { name: /Squirtle/ });
    expect(button.querySelector('img')!.getAttribute('src')).toBe(spriteUrl(7, true));
    fireEvent.click(button);
    expect(onPick).toHaveBeenCalledWith<[FormSearchHit]>({
      id: 7,
      name: 'Squirtle',
      slug: 'squirtle',
      dex: 7,
      speciesSlug: 'squirtle',
      pokemonId: 7,
      isDefault: true,
    });
  });

  it('sends only the last text when typing fast', async () => {
    const { type, wait, hits } = setup();
    for (const text of ['p', 'pi', 'pik', 'pika', 'pikac', 'pikachu']) {
      type(text);
      await wait(120);
    }
    await wait(80);
    expect(searched()).toEqual([{ name: 'pikachu', limit: '8' }]);
    await answered();
    expect(hits()[0]).toBe('Pikachu#0025');
  });

  it('ignores the answer to an earlier text that comes after the answer to the latest', async () => {
    const { type, wait, hits } = setup();
    holdNext = true;
    type('pikachu');
    await wait(200);
    type('squirtle');
    await wait(200);
    await answered([requests[1]]);
    expect(hits()).toEqual(['Squirtle#0007']);
    requests[0].release();
    await answered();
    expect(hits()).toEqual(['Squirtle#0007']);
  });

  it('empties the list at once when the text gets too short', async () => {
    const { type, wait, hits } = setup();
    type('squirtle');
    await wait(200);
    await answered();
    expect(hits()).toEqual(['Squirtle#0007']);
    type('s');
    expect(hits()).toEqual([]);
    await wait(1000);
    expect(requests).toHaveLength(1);
  });

  it('shows the failure line and keeps the hits until a later search succeeds', async () => {
    const failure = "Couldn't search. Check your connection.";
    const { type, wait, hits } = setup();
    type('squirtle');
    await wait(200);
    await answered();
    await site.fault('503', ['search-forms']);
    type('bulbasaur');
    await wait(200);
    await answered();
    expect(screen.getByText(failure)).toBeTruthy();
    expect(hits()).toEqual(['Squirtle#0007']);
    await site.fault('none');
    type('bulbasaur ');
    await wait(200);
    await answered();
    expect(screen.queryByText(failure)).toBeNull();
    expect(hits()).toEqual(['Bulbasaur#0001']);
  });
});
