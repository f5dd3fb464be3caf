// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { memoryDisk } from '../base/settingsFile';
import { huntColumns } from '../cloud/columns';
import { createDataClient, type DataClient } from '../cloud/dataClient';
import { ok } from '../cloud/dataResult';
import type { Fetcher } from '../cloud/request';
import { passOn, signedIn, startSite, type TestSite } from '../cloud/testSite';
import { fakeClock } from '../cloud/testSupport';
import { AppStateProvider } from '../app/AppStateProvider';
import { liveAppDeps } from './liveApp.testdata';
import { NewHuntScreen } from './NewHuntScreen';
import { catalogueAnswer, fakeReader } from './oddsFakeReader.testdata';
import { readSettings } from '../model/settingsRecord';
import { fakeShell, rigDeps, settle } from './testSupport';

let site: TestSite;
let users = 0;
// Requests whose URL contains this text wait until the test lets them through.
let holdMatching: string | null = null;
let held: (() => void)[] = [];

const holding: Fetcher = async (url, init) => {
  if (holdMatching !== null && url.includes(holdMatching)) await new Promise<void>((go) => held.push(go));
  return passOn(url, init);
};

beforeAll(async () => {
  site = await startSite();
});
afterAll(async () => {
  await site?.stop();
});
beforeEach(async () => {
  holdMatching = null;
  held = [];
  await site.fault('none');
});
afterEach(cleanup);

interface HuntRow {
  id: string;
  form_id: number;
  game_id: number;
  method_slug: string | null;
  method_name: string;
  odds: number;
  count: number;
  count_start: number;
  status: string;
}

/** A newly signed-in user's application state over the website, and the screen on it. */
async function open(settings?: unknown) {
  const { store } = await signedIn(site, `new-hunter${++users}@example.com`);
  const client = createDataClient({ siteUrl: site.url, sessions: store, fetcher: holding });
  const t = fakeClock();
  const shell = fakeShell();
  const disk = memoryDisk();
  if (settings !== undefined) await disk.set('settings', settings);
  const deps = liveAppDeps({ siteUrl: site.url, store, client, disk, t, shell });
  const onStarted = vi.fn();
  const onBack = vi.fn();
  render(
    <AppStateProvider deps={() => deps}>
      <NewHuntScreen onBack={onBack} onStarted={onStarted} client={client} />
    </AppStateProvider>,
  );
  await act(settle);
  const hunts = async () => {
    const list = await client
      .from('hunts')
      .select(huntColumns)
      .in('status', ['active', 'ended'])
      .order('updated_at', { ascending: false })
      .limit(300);
    return list.data as HuntRow[];
  };
  return {
    client,
    disk,
    onStarted,
    onBack,
    hunts,
    storedSettings: async () => readSettings(await disk.get('settings')),
  };
}

/** Searches by dex number and picks the form of that name. */
async function pick(dex: number, name: string) {
  fireEvent.change(screen.getByLabelText('Which Pokémon?'), { target: { value: String(dex) } });
  const hit = await screen.findByRole('button', { name: new RegExp(`^${name}\\s*#`) });
  fireEvent.click(hit);
}

const gameList = () => screen.getByLabelText('Game') as HTMLSelectElement;
const groupOf = (label: string) =>
  [...gameList().querySelectorAll(`optgroup[label="${label}"] option`)].map((o) => o.textContent);
const known = 'Where we know it can be found';
const other = 'Other games: set the odds yourself';

async function gamesLoaded() {
  await screen.findByLabelText('Game');
}

function chooseGame(name: string) {
  const option = [...gameList().options].find((o) => o.text === name)!;
  fireEvent.change(gameList(), { target: { value: option.value } });
}

/** Each "How you're hunting" entry as its name, its detail and its odds, in order. */
/** A text with the no-break spaces of the odds written as plain spaces. */
const plainSpaces = (text: string | null) => (text ?? '').replaceAll('\u00a0', ' ');

function methods() {
  const group = screen.getByRole('group', { name: "How you're hunting" });
  return within(group)
    .getAllByRole('radio')
    .map((radio) => plainSpaces(radio.closest('label')!.textContent));
}

const chosenMethod = () =>
  plainSpaces(
    (screen.getAllByRole('radio') as HTMLInputElement[]).find((r) => r.checked)!.closest('label')!.textContent,
  );

/** Submits the form and waits until the screen is no longer busy starting the hunt. */
async function submit() {
  fireEvent.click(screen.getByRole('button', { name: 'Start the hunt' }));
  await waitFor(() => expect(screen.getByRole('button', { name: 'Start the hunt' })).toHaveProperty('disabled', false));
}

describe('NewHuntScreen', () => {
  it('offers the odds lines of the catalogue, which ticked modifiers change at once, and starts a hunt unrounded', async () => {
    const earlier = Array.from({ length: 20 }, (_, i) => `old-modifier-${i + 1}`);
    const s = await open({ modifiers: earlier });
    await pick(25, 'Pikachu');
    expect(screen.getByText('Pikachu')).toBeTruthy();
    await gamesLoaded();

    // Games where it can be met first; the newest of them has it in the wild at full odds.
    expect(groupOf(known).slice(0, 3)).toEqual(['Legends: Z-A', 'The Teal Mask', 'Scarlet and Violet']);
    expect(groupOf(other)).toContain('Mega Dimension');
    expect(groupOf(other)).toContain('Red and Blue');
    expect(gameList().selectedOptions[0].text).toBe('Legends: Z-A');
    expect(methods()).toEqual(['Wild, full odds1 in 4,096', 'Your own odds']);
    expect(screen.queryByRole('group', { name: 'What you have' })).toBeNull();

    chooseGame('Sword and Shield');
    expect(methods()).toEqual([
      'Wild, full odds1 in 4,096',
      'Number battledat its best · Battled 500+ · Pokémon of one species defeated or caught1 in 683',
      'Gift, full odds1 in 4,096',
      'Raid, full odds1 in 4,096',
      'Breeding, full odds1 in 4,096',
      'Masuda methodParents from games of different languages1 in 683',
      'Your own odds',
    ]);
    expect(chosenMethod()).toBe('Wild, full odds1 in 4,096');
    expect(screen.queryByLabelText('1 in')).toBeNull();

    fireEvent.click(screen.getByRole('radio', { name: /Number battled/ }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Shiny Charm' }));
    await act(settle);
    expect(methods().slice(0, 2)).toEqual([
      'Wild, with Shiny Charm1 in 1,365',
      'Number battledat its best · Battled 500+ · Pokémon of one species defeated or caught1 in 512',
    ]);
    expect(chosenMethod()).toMatch(/^Number battled.*1 in 512$/);
    // The newest tick is kept even when the settings already hold as many as they keep.
    expect((await s.storedSettings()).modifiers).toEqual([...earlier.slice(1), 'shiny-charm']);

    fireEvent.click(screen.getByRole('radio', { name: /Wild, with Shiny Charm/ }));
    fireEvent.change(screen.getByLabelText('Encounters so far'), { target: { value: '250' } });
    await submit();
    expect(s.onStarted).toHaveBeenCalledTimes(1);
    const [hunt] = await s.hunts();
    expect(hunt).toMatchObject({
      form_id: 25,
      method_slug: null,
      method_name: 'Wild, with Shiny Charm',
      count: 250,
      count_start: 250,
      status: 'active',
    });
    expect(hunt.odds).toBeCloseTo(4096 / 3, 6);
  });

  it('counts one of the two research levels of Legends: Arceus, the one ticked last, and shows why', async () => {
    // Settings from before, holding both: the one ticked last counts.
    const s = await open({ modifiers: ['shiny-charm', 'research-10', 'perfect-research'] });
    await pick(25, 'Pikachu');
    await gamesLoaded();
    chooseGame('Legends: Arceus');
    const box = (name: string) => screen.getByRole('checkbox', { name }) as HTMLInputElement;
    const ticked = () => ['Shiny Charm', 'Research level 10', 'Perfect research'].filter((n) => box(n).checked);
    const note = document.getElementById(box('Research level 10').getAttribute('aria-describedby')!)!;
    expect(note.textContent).toMatch(/Tick this or Perfect research, not both\.$/);
    // 4096 / (1 + 3 + 2), not 4096 / (1 + 3 + 1 + 2) = 1 in 585.
    expect(ticked()).toEqual(['Shiny Charm', 'Perfect research']);
    expect(methods()[0]).toBe('Wild, with Shiny Charm + Perfect research1 in 683');

    fireEvent.click(box('Research level 10'));
    await act(settle);
    expect(ticked()).toEqual(['Shiny Charm', 'Research level 10']);
    expect(methods()[0]).toBe('Wild, with Shiny Charm + Research level 101 in 819');
    expect((await s.storedSettings()).modifiers).toEqual(['shiny-charm', 'research-10']);

    fireEvent.click(box('Perfect research'));
    await act(settle);
    expect(ticked()).toEqual(['Shiny Charm', 'Perfect research']);
    expect(methods()[0]).toBe('Wild, with Shiny Charm + Perfect research1 in 683');
    expect((await s.storedSettings()).modifiers).toEqual(['shiny-charm', 'perfect-research']);
    fireEvent.click(box('Perfect research'));
    await act(settle);
    expect(methods()[0]).toBe('Wild, with Shiny Charm1 in 1,024');
  });

  it('lists every game as another for a form found nowhere, with its HOME note, and checks own odds and encounters', async () => {
    const s = await open();
    await pick(172, 'Spiky-eared Pichu');
    await gamesLoaded();
    expect(groupOf(known)).toEqual([]);
    expect(gameList().selectedOptions[0].text).toBe(groupOf(other)[0]);
    expect(methods()).toEqual(['Your own odds']);
    expect(screen.queryByText("Can't be moved to HOME from this game.")).toBeNull();
    chooseGame('HeartGold and SoulSilver');
    const note = screen.getByText("Can't be moved to HOME from this game.");
    expect(note.parentElement!.textContent).toBe(
      "Can't be moved to HOME from this game. Spiky-eared Pichu can't be moved with Poké Transfer.",
    );

    const odds = screen.getByLabelText('1 in') as HTMLInputElement;
    const carried = screen.getByLabelText('Encounters so far') as HTMLInputElement;
    expect(carried.placeholder).toBe('0');
    const form = odds.form!;
    // The web view's own validation refuses these before the screen sees them.
    for (const [field, value, valid] of [
      [odds, '0', false],
      [odds, '100001', false],
      [odds, '1.5', false],
      [odds, '1', true],
      [odds, '100000', true],
      [carried, '-1', false],
      [carried, '1.5', false],
      [carried, '10000001', true],
    ] as const) {
      fireEvent.change(field, { target: { value } });
      expect([field.id, value, field.checkValidity()]).toEqual([field.id, value, valid]);
    }
    expect(form.checkValidity()).toBe(true);

    const message = () => screen.queryByRole('alert')?.textContent ?? null;
    fireEvent.change(odds, { target: { value: '0' } });
    await submit();
    expect(message()).toBeNull();
    fireEvent.change(odds, { target: { value: '1' } });
    await submit();
    expect(message()).toBe('Enter the encounters so far as a whole number.');
    fireEvent.change(carried, { target: { value: '' } });
    fireEvent.change(odds, { target: { value: '' } });
    await submit();
    expect(message()).toBe('Enter odds as "1 in" a number from 1 to 100,000.');
    fireEvent.change(odds, { target: { value: '100000' } });
    await site.fault('503', ['create-hunt']);
    await submit();
    expect(message()).toBe("Couldn't start the hunt. Check your connection and try again.");
    expect(odds.value).toBe('100000');
    expect(await s.hunts()).toEqual([]);

    await site.fault('none');
    await submit();
    expect(s.onStarted).toHaveBeenCalledTimes(1);
    const [hunt] = await s.hunts();
    expect(hunt).toMatchObject({
      form_id: 10065,
      method_slug: null,
      method_name: 'Your own odds',
      odds: 100000,
      count: 0,
    });
  });

  it("shows only the second Pokémon's games when Change is clicked while the first one's load", async () => {
    await open();
    holdMatching = 'form_id=25';
    await pick(25, 'Pikachu');
    await waitFor(() => expect(held).toHaveLength(1));
    expect(screen.getByText('Loading games…')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Change' }));
    await pick(133, 'Eevee');
    await gamesLoaded();
    for (const go of held) go();
    await act(async () => {
      await new Promise((done) => setTimeout(done, 200));
    });
    expect(screen.getByText('Eevee')).toBeTruthy();
    expect(groupOf(other)).toContain('The Teal Mask');
  });

  it('shows the load message when the games fail to load, and loads them again on the next pick', async () => {
    await open();
    await site.fault('503', ['game-catalog']);
    await pick(25, 'Pikachu');
    expect(await screen.findByRole('alert')).toHaveProperty(
      'textContent',
      "Couldn't load the games for this Pokémon. Check your connection and try again.",
    );
    expect(screen.queryByText('Loading games…')).toBeNull();
    await site.fault('none');
    fireEvent.click(screen.getByRole('button', { name: 'Change' }));
    // The message stays with the search until the next pick.
    expect(screen.getByRole('alert')).toBeTruthy();
    await pick(25, 'Pikachu');
    await gamesLoaded();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(groupOf(known)[0]).toBe('Legends: Z-A');
  });

  it('answers "Choose a game." when the catalogue holds no game at all', async () => {
    const r = await rigDeps({ session: 'user-1' });
    const pikachu = {
      id: 25,
      name: 'Pikachu',
      slug: 'pikachu',
      is_default: true,
      pokemon_id: 25,
      species: { id: 25, slug: 'pikachu' },
    };
    const empty = catalogueAnswer({});
    const { reader } = fakeReader((read) => (read.op === 'search-forms' ? ok([pikachu]) : empty(read)));
    const onStarted = vi.fn();
    render(
      <AppStateProvider deps={() => r.deps}>
        <NewHuntScreen onBack={() => {}} onStarted={onStarted} client={reader as unknown as DataClient} />
      </AppStateProvider>,
    );
    await act(settle);
    await pick(25, 'Pikachu');
    await gamesLoaded();
    expect(gameList().options).toHaveLength(0);
    expect(methods()).toEqual(['Your own odds']);
    fireEvent.change(screen.getByLabelText('1 in'), { target: { value: '4096' } });
    await submit();
    expect(screen.getByRole('alert').textContent).toBe('Choose a game.');
    expect(onStarted).not.toHaveBeenCalled();
  });
});
