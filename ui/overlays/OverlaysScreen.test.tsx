// @vitest-environment jsdom
// The overlays screen over a signed-in user's application state, against a real velmora-site for
// the overlay records and the fake obs-websocket server for OBS; the keychain is behind the bridge.
// The preview frame's page is not loaded here: the messages it would send are sent from its window.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import WebSocket from 'ws';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { startFakeObs, type FakeObs } from '../../tests/obs/fakeObs';
import { memoryDisk } from '../base/settingsFile';
import { siteUrl } from '../cloud/buildSettings';
import { createDataClient, type DataClient } from '../cloud/dataClient';
import type { Fetcher } from '../cloud/request';
import { insertTestHunt, passOn, signedIn, startSite, type TestSite } from '../cloud/testSite';
import { fakeClock } from '../cloud/testSupport';
import { AppStateProvider } from '../app/AppStateProvider';
import { useAppState } from '../hunts/appState';
import { liveAppDeps } from '../hunts/liveApp.testdata';
import { fakeShell, settle } from '../hunts/testSupport';
import { obsErrorTexts } from '../obs/obsConnection';
import { loadOverlays, overlaysTexts as texts } from './overlayOperations';
import { OverlaysScreen } from './OverlaysScreen';
import type { Overlay, OverlaySettings } from './overlayRecords';

// The client the screen reaches the website with: the test user's.
const current = vi.hoisted(() => ({ client: null as unknown }));
vi.mock('../cloud/dataClient', async (original) => ({
  ...(await original<typeof import('../cloud/dataClient')>()),
  getDataClient: () => current.client,
}));

// The shell's side: the keychain holding the OBS connection settings.
const keychain = vi.hoisted(() => new Map<string, string>());
vi.mock('../shell/ipc', () => ({
  invoke: async (cmd: string, args: Record<string, unknown> = {}) => {
    const key = args.key as string;
    if (cmd === 'keychain_get') return keychain.get(key) ?? null;
    if (cmd === 'keychain_set') keychain.set(key, args.value as string);
    if (cmd === 'keychain_delete') keychain.delete(key);
    return null;
  },
}));

let site: TestSite;
let obs: FakeObs;
let game: number;
let users = 0;

// Answers of requests whose address contains this text wait, once the website has answered,
// until the test lets them through.
let holdAnswers: string | null = null;
let heldAnswers: (() => void)[] = [];

const holding: Fetcher = async (url, init) => {
  const answer = await passOn(url, init);
  if (holdAnswers !== null && url.includes(holdAnswers)) await new Promise<void>((go) => heldAnswers.push(go));
  return answer;
};

beforeAll(async () => {
  [site, obs] = await Promise.all([startSite(), startFakeObs({ password: null })]);
  keychain.set('obs-port', String(obs.port));
  const catalogue = (await (await fetch(`${site.url}/api/desktop/data/game-catalog`)).json()) as {
    data: { games: { id: number }[] };
  };
  game = catalogue.data.games[0].id;
});

afterAll(async () => {
  await Promise.all([site?.stop(), obs?.stop()]);
});

// Every preview message the screen posts, as each frame's window receives it.
let posted: { src: string; data: { type: string; settings: OverlaySettings } }[] = [];
let frameWatch: MutationObserver;

beforeEach(async () => {
  await site.fault('none');
  holdAnswers = null;
  heldAnswers = [];
  posted = [];
  const seen = new WeakSet<HTMLIFrameElement>();
  frameWatch = new MutationObserver(() => {
    for (const frame of document.querySelectorAll('iframe')) {
      if (seen.has(frame)) continue;
      seen.add(frame);
      frame.contentWindow!.addEventListener('message', (e) => posted.push({ src: frame.src, data: e.data }));
    }
  });
  frameWatch.observe(document.body, { childList: true, subtree: true });
  vi.stubGlobal('WebSocket', WebSocket);
});

afterEach(async () => {
  frameWatch.disconnect();
  cleanup();
  vi.unstubAllGlobals();
  // OBS starts every test empty and listening.
  await obs.start().catch(() => {});
  await obs.configure({});
});

/** Ends a hunt, as another device would. */
async function endHunt(client: DataClient, id: string): Promise<void> {
  const ended = await client
    .from('hunts')
    .update({ status: 'ended', found_at: null, caught_on: null, updated_at: new Date().toISOString() })
    .eq('id', id)
    .select('id');
  if (ended.error) throw new Error(ended.error.message);
}

interface OpenOptions {
  /** Forms of the active hunts to start before the screen opens. */
  hunts?: number[];
  /** Overlays to make before the screen opens. */
  overlays?: number;
  /** Consoles, each on the hunt at this index of `hunts`. */
  consoles?: number[];
}

/** The number of hunts on the go the application state holds, for the test to wait on. */
function HuntsSeen() {
  const { hunts } = useAppState();
  return <i data-testid="hunts-seen" data-count={hunts.length} hidden />;
}

/** A new user with the given hunts and overlays, and the screen open on their application state. */
async function open(options: OpenOptions = {}) {
  const email = `overlays${++users}@example.com`;
  const { store, session } = await signedIn(site, email);
  const client = createDataClient({ siteUrl: site.url, sessions: store, fetcher: holding });
  current.client = client;
  const hunts: string[] = [];
  for (const form of options.hunts ?? []) hunts.push(await insertTestHunt(client, game, form));
  for (let i = 0; i < (options.overlays ?? 0); i++) await client.rpc('create_overlay', { p_name: `Overlay ${i + 1}` });
  const disk = memoryDisk();
  if (options.consoles) {
    await disk.set(
      `setup:${session.user.id}`,
      options.consoles.map((at, i) => ({
        id: `console${i}`,
        name: `Console ${i + 1}`,
        huntId: hunts[at],
        hotkey: null,
      })),
    );
  }
  const t = fakeClock();
  const shell = fakeShell();
  const deps = liveAppDeps({ siteUrl: site.url, store, client, disk, t, shell });
  const onBack = vi.fn();
  render(
    <AppStateProvider deps={() => deps}>
      <OverlaysScreen onBack={onBack} />
      <HuntsSeen />
    </AppStateProvider>,
  );
  // The hunts and the overlays load side by side; the screen is ready once both have landed (a hunt
  // list that lands later starts the working copy afresh).
  const huntsShown = (options.hunts ?? []).length;
  await waitFor(() => expect(document.querySelector('.overlay-chips')).not.toBeNull());
  await waitFor(() => expect(screen.getByTestId('hunts-seen').dataset.count).toBe(String(huntsShown)));
  await act(settle);
  return {
    client,
    hunts,
    onBack,
    /** Moves the app's clock on, so the hunt list is read again. */
    poll: async () => {
      await act(() => t.advance(2100));
      await act(settle);
    },
    stored: () => loadOverlays(client),
  };
}

const button = (name: string) => screen.getByRole('button', { name });
const chips = () =>
  [...document.querySelectorAll('.overlay-chip')].map((c) => [c.textContent, c.getAttribute('aria-pressed')]);
const frame = () => document.querySelector<HTMLIFrameElement>('iframe[title="Preview"]');
const message = () => document.querySelector('.overlays-message');
const linkField = () => screen.getByRole('textbox', { name: 'Link' }) as HTMLInputElement;
const nameField = () => screen.getByRole('textbox', { name: 'Name' }) as HTMLInputElement;
const box = (name: string) => screen.getByRole('checkbox', { name }) as HTMLInputElement;
const lastPreview = () => posted.at(-1)?.data.settings;
const previewHeight = () => frame()!.parentElement!.style.height;

async function click(element: HTMLElement) {
  fireEvent.click(element);
  await act(settle);
}

/** Clicks and waits until the message line reads the text. */
async function clickFor(element: HTMLElement, text: string) {
  fireEvent.click(element);
  await waitFor(() => expect(message()?.textContent).toBe(text));
}

/** Saves, and waits until the screen has read the saved overlay back (its preview is sent anew). */
async function save(text: string = texts.saved) {
  const before = posted.length;
  await clickFor(button('Save'), text);
  await waitFor(() => expect(posted.length).toBeGreaterThan(before));
}

async function choose(label: string, value: string) {
  fireEvent.change(screen.getByRole('combobox', { name: label }), { target: { value } });
  await act(settle);
}

async function type(field: HTMLInputElement, value: string) {
  fireEvent.change(field, { target: { value } });
  await act(settle);
}

/** A message from a window to the screen, as the preview frame's page sends its size. */
function sizeMessage(data: unknown, from: Window | null = frame()!.contentWindow, origin = new URL(siteUrl).origin) {
  act(() => {
    window.dispatchEvent(new MessageEvent('message', { data, origin, source: from }));
  });
}

/** The browser sources OBS holds for the overlay. */
const sourcesOf = async (overlayId: string) =>
  (await obs.state()).inputs.filter(
    (i) => i.inputKind === 'browser_source' && i.inputName.endsWith(` · ${overlayId.slice(0, 4)}`),
  );
const sizesOf = async (overlayId: string) =>
  (await sourcesOf(overlayId)).map((i) => [i.inputSettings.width, i.inputSettings.height]);

describe('OverlaysScreen: the list and the preview', () => {
  it('offers only "Make an overlay" at first; the first is "Main", selected, previewed and linked', async () => {
    const s = await open();
    expect(screen.getByRole('heading', { name: 'Overlays' })).toBeTruthy();
    expect(chips()).toEqual([]);
    expect(frame()).toBeNull();
    expect(screen.queryByRole('button', { name: 'Add to OBS' })).toBeNull();
    expect(screen.getByText('OBS connection')).toBeTruthy();
    await click(button('← Back'));
    expect(s.onBack).toHaveBeenCalledTimes(1);

    fireEvent.click(button(texts.makeFirst));
    await waitFor(() => expect(chips()).toEqual([['Main', 'true']]));
    const [made] = await s.stored();
    expect(made.config.name).toBe('Main');
    expect(frame()!.src).toBe(`${siteUrl}/overlay/${made.token}?preview=1`);
    expect(linkField().value).toBe(`${siteUrl}/overlay/${made.token}`);
    expect(button(texts.makeMore)).toBeTruthy();
    // The frame's page hears the working copy at once, and again each time it has loaded.
    await waitFor(() => expect(lastPreview()).toEqual(made.config));
    const before = posted.length;
    fireEvent.load(frame()!);
    await waitFor(() => expect(posted.length).toBe(before + 1));
    expect(posted.at(-1)!.data.type).toBe('velmora-overlay-preview');
  });

  it('names further overlays "Overlay n", keeps the selection across reloads and stops at 10', async () => {
    const s = await open({ overlays: 8 });
    expect(chips().map(([name]) => name)).toEqual([
      'Overlay 1',
      'Overlay 2',
      'Overlay 3',
      'Overlay 4',
      'Overlay 5',
      'Overlay 6',
      'Overlay 7',
      'Overlay 8',
    ]);
    expect(chips()[0][1]).toBe('true');
    await click(screen.getByRole('button', { name: 'Overlay 3' }));
    expect(chips()[2][1]).toBe('true');

    // Two quick clicks make one overlay, which becomes the one edited.
    fireEvent.click(button(texts.makeMore));
    fireEvent.click(button(texts.makeMore));
    await waitFor(() => expect(chips()).toHaveLength(9));
    expect(chips()[8]).toEqual(['Overlay 9', 'true']);
    expect(nameField().value).toBe('Overlay 9');

    fireEvent.click(button(texts.makeMore));
    await waitFor(() => expect(chips()).toHaveLength(10));
    expect(screen.queryByRole('button', { name: texts.makeMore })).toBeNull();
    expect((await s.stored()).map((o) => o.config.name)).toContain('Overlay 10');
  });

  it('previews edits without saving them, and grows with the stacked hunts it follows', async () => {
    const s = await open({ hunts: [25, 1, 4, 7, 133], overlays: 1 });
    expect(previewHeight()).toBe('190px');
    await type(nameField(), '  Stream corner ');
    await choose('Layout', 'card');
    await choose('Design', 'water');
    await click(box('Other Pokémon tracked'));
    expect(lastPreview()).toMatchObject({
      name: '  Stream corner ',
      layout: 'card',
      design: 'water',
      showOthers: true,
    });
    expect((await s.stored())[0].config).toMatchObject({
      name: 'Overlay 1',
      layout: 'row',
      design: 'classic',
      showOthers: false,
    });

    await click(screen.getByRole('radio', { name: 'These hunts (up to 4)' }));
    const hunt = (form: string) =>
      screen.getByRole('checkbox', { name: new RegExp(`^${form} · `) }) as HTMLInputElement;
    for (const form of ['Pikachu', 'Bulbasaur', 'Charmander']) await click(hunt(form));
    expect(previewHeight()).toBe('410px');
    expect(screen.getByRole('radio', { name: 'Stacked' })).toHaveProperty('checked', true);
    await click(screen.getByRole('radio', { name: 'Side by side' }));
    expect(previewHeight()).toBe('190px');
    await click(screen.getByRole('radio', { name: 'Stacked' }));
    await click(hunt('Squirtle'));
    expect(previewHeight()).toBe('420px');
    expect(lastPreview()!.huntIds).toEqual([s.hunts[0], s.hunts[1], s.hunts[2], s.hunts[3]]);

    // With four chosen, the others are dimmed and a fifth tick does nothing.
    expect(hunt('Eevee').closest('label')!.classList.contains('is-dimmed')).toBe(true);
    expect(hunt('Pikachu').closest('label')!.classList.contains('is-dimmed')).toBe(false);
    await click(hunt('Eevee'));
    expect(hunt('Eevee').checked).toBe(false);
    expect(lastPreview()!.huntIds).toHaveLength(4);

    // Ticked again, a hunt goes to the end.
    await click(hunt('Pikachu'));
    await click(hunt('Pikachu'));
    expect(lastPreview()!.huntIds).toEqual([s.hunts[1], s.hunts[2], s.hunts[3], s.hunts[0]]);
  });

  it('takes a size only from its own frame on the website, as two numbers', async () => {
    const s = await open({ overlays: 2 });
    const [overlay] = await s.stored();
    const other = document.createElement('iframe');
    document.body.append(other);
    const wrong: [unknown, Window | null, string?][] = [
      [{ type: 'velmora-overlay-size', width: 700, height: 191 }, other.contentWindow],
      [{ type: 'velmora-overlay-size', width: 700, height: 191 }, window],
      [{ type: 'velmora-overlay-size', width: 700, height: 191 }, frame()!.contentWindow, 'http://evil.test'],
      [{ type: 'velmora-overlay-size', width: '700', height: 191 }, frame()!.contentWindow],
      [{ type: 'velmora-overlay-size', width: NaN, height: 191 }, frame()!.contentWindow],
      [{ type: 'velmora-overlay-preview', width: 700, height: 191 }, frame()!.contentWindow],
    ];
    for (const [data, from, origin] of wrong) sizeMessage(data, from, origin);
    // Nothing measured: OBS gets the size the layout needs for one hunt.
    await clickFor(button('Add to OBS'), texts.added('Overlay 1'));
    expect(await sizesOf(overlay.id)).toEqual([[640, 200]]);

    sizeMessage({ type: 'velmora-overlay-size', width: 700, height: 191 });
    await clickFor(button('Add to OBS'), texts.updated('Overlay 1'));
    expect(await sizesOf(overlay.id)).toEqual([[716, 208]]);

    // Another overlay's frame has measured nothing yet.
    await click(screen.getByRole('button', { name: 'Overlay 2' }));
    await clickFor(button('Add to OBS'), texts.added('Overlay 2'));
    expect(await sizesOf((await s.stored())[1].id)).toEqual([[640, 200]]);
  });
});

describe('OverlaysScreen: saving', () => {
  it('refuses a blank name, saves the trimmed name, and keeps the badge colour for the badge only', async () => {
    const s = await open({ overlays: 1 });
    await type(nameField(), '   ');
    await clickFor(button('Save'), texts.nameMissing);
    expect(message()!.classList.contains('is-failure')).toBe(true);
    await clickFor(button('Add to OBS'), texts.saveFirst);
    expect(nameField().value).toBe('   ');
    // An edit clears the message line.
    await type(nameField(), '  Corner ');
    expect(message()).toBeNull();

    await choose('Design', 'badge');
    const picker = screen.getByLabelText('Badge colour') as HTMLInputElement;
    expect(picker.value).toBe('#f2c230');
    expect(lastPreview()!.color).toBeNull();
    await type(picker, '#12AB9f');
    expect(lastPreview()!.color).toBe('#12ab9f');
    await save();
    expect(message()!.classList.contains('is-done')).toBe(true);
    await waitFor(async () =>
      expect((await s.stored())[0].config).toMatchObject({ name: 'Corner', design: 'badge', color: '#12ab9f' }),
    );
    await waitFor(() => expect(chips()).toEqual([['Corner', 'true']]));
    expect(nameField().value).toBe('Corner');

    await choose('Design', 'fire');
    expect(screen.queryByLabelText('Badge colour')).toBeNull();
    await save();
    expect((await s.stored())[0].config).toMatchObject({ design: 'fire', color: null });
  });

  it("resizes the overlay's OBS source to the measured size after a save, quietly when OBS is away", async () => {
    const s = await open({ overlays: 1 });
    const [overlay] = await s.stored();
    await clickFor(button('Add to OBS'), texts.added('Overlay 1'));
    sizeMessage({ type: 'velmora-overlay-size', width: 700, height: 191 });
    await choose('Layout', 'count');
    await save(texts.savedAndResized);
    const [source] = await sourcesOf(overlay.id);
    expect(source.inputName).toBe(`Velmora · Overlay 1 · ${overlay.id.slice(0, 4)}`);
    expect(source.inputSettings).toMatchObject({ width: 716, height: 208, url: `${siteUrl}/overlay/${overlay.token}` });

    await obs.quit();
    await choose('Layout', 'row');
    await save();
    await act(() => new Promise((done) => setTimeout(done, 300)));
    expect(message()!.textContent).toBe(texts.saved);
    await clickFor(button('Add to OBS'), obsErrorTexts.unreachable);
    expect(message()!.classList.contains('is-failure')).toBe(true);
  });

  it('says when this OBS cannot make browser sources, and what to install', async () => {
    await open({ overlays: 1 });
    const kinds = ['color_source_v3', 'image_source'];
    await obs.configure({ kinds });
    try {
      await clickFor(button('Add to OBS'), texts.noBrowserSource);
      expect(message()!.classList.contains('is-failure')).toBe(true);
    } finally {
      await obs.configure({ kinds: [...kinds, 'browser_source'] });
    }
  });

  it('says so when the website refuses a save, a new overlay, a new link or a delete, and keeps the edits', async () => {
    await open({ overlays: 1 });
    await type(nameField(), 'Kept');
    await site.fault('503', ['update-overlay', 'create-overlay', 'new-overlay-link', 'delete-overlay']);
    await clickFor(button('Save'), texts.saveFailed);
    await clickFor(button(texts.makeMore), texts.makeFailed);
    await click(button('New link'));
    await clickFor(button('Yes'), texts.linkFailed);
    await click(button('Delete'));
    await clickFor(button('Yes'), texts.deleteFailed);
    expect(message()!.classList.contains('is-failure')).toBe(true);
    expect(nameField().value).toBe('Kept');
    expect(chips()).toEqual([['Overlay 1', 'true']]);
  });

  it('shows the latest list read, not an older one that arrives after it', async () => {
    await open({ overlays: 1 });
    holdAnswers = '/list-overlays';
    fireEvent.click(button(texts.makeMore));
    await waitFor(() => expect(heldAnswers).toHaveLength(1));
    await type(nameField(), 'Renamed');
    fireEvent.click(button('Save'));
    await waitFor(() => expect(heldAnswers).toHaveLength(2));
    heldAnswers[1]();
    await waitFor(() =>
      expect(chips()).toEqual([
        ['Renamed', 'false'],
        ['Overlay 2', 'true'],
      ]),
    );
    heldAnswers[0]();
    await act(() => new Promise((done) => setTimeout(done, 50)));
    expect(chips()).toEqual([
      ['Renamed', 'false'],
      ['Overlay 2', 'true'],
    ]);
  });

  it('counts a failed read as no overlays', async () => {
    await site.fault('503', ['list-overlays']);
    await open({ overlays: 2 });
    expect(chips()).toEqual([]);
    expect(button(texts.makeFirst)).toBeTruthy();
    expect(message()).toBeNull();
  });
});

describe('OverlaysScreen: the hunts followed', () => {
  it('follows only hunts on the go; one that ends leaves the working copy, so OBS takes it unsaved', async () => {
    const s = await open({ hunts: [25, 1, 4], consoles: [2, 0, 2], overlays: 1 });
    await click(screen.getByRole('radio', { name: 'These hunts (up to 4)' }));
    await click(button('Use my counting setup'));
    expect(lastPreview()!.huntIds).toEqual([s.hunts[2], s.hunts[0]]);
    await click(screen.getByRole('radio', { name: 'Side by side' }));
    await save();

    // Charmander's hunt ends elsewhere; an unsaved edit is lost when the hunts on the go change.
    await type(nameField(), 'Unsaved');
    await endHunt(s.client, s.hunts[2]);
    await s.poll();
    await waitFor(() => expect(nameField().value).toBe('Overlay 1'));
    expect(lastPreview()!.huntIds).toEqual([s.hunts[0]]);
    expect(screen.queryByRole('checkbox', { name: /^Charmander/ })).toBeNull();
    expect(screen.queryByRole('radiogroup', { name: 'Arrangement' })).toBeNull();
    // The consoles' hunts that are still on the go.
    await click(button('Use my counting setup'));
    expect(lastPreview()!.huntIds).toEqual([s.hunts[0]]);

    // Saved with two hunts, of which one is on the go: OBS takes it as it is, sized for one hunt.
    await clickFor(button('Add to OBS'), texts.added('Overlay 1'));
    const [overlay] = await s.stored();
    expect(overlay.config.huntIds).toEqual([s.hunts[2], s.hunts[0]]);
    expect(await sizesOf(overlay.id)).toEqual([[640, 200]]);
    await save();
    expect((await s.stored())[0].config.huntIds).toEqual([s.hunts[0]]);
  });

  it('asks for a save before OBS when the order of the hunts changed, and sizes a row of three', async () => {
    const s = await open({ hunts: [25, 1, 4], overlays: 1 });
    await click(screen.getByRole('radio', { name: 'These hunts (up to 4)' }));
    for (const form of ['Pikachu', 'Bulbasaur', 'Charmander']) {
      await click(screen.getByRole('checkbox', { name: new RegExp(`^${form} · `) }));
    }
    await click(screen.getByRole('radio', { name: 'Side by side' }));
    await save();
    const pikachu = screen.getByRole('checkbox', { name: /^Pikachu · / });
    await click(pikachu);
    await click(pikachu);
    await clickFor(button('Add to OBS'), texts.saveFirst);
    await save();
    await clickFor(button('Add to OBS'), texts.added('Overlay 1'));
    const [overlay] = await s.stored();
    expect(overlay.config.huntIds).toEqual([s.hunts[1], s.hunts[2], s.hunts[0]]);
    expect(await sizesOf(overlay.id)).toEqual([[1920, 200]]);
  });

  it('warns when none of the chosen hunts is on the go', async () => {
    const s = await open({ hunts: [25, 1] });
    await click(button(texts.makeFirst));
    await waitFor(() => expect(chips()).toHaveLength(1));
    await click(screen.getByRole('radio', { name: 'These hunts (up to 4)' }));
    expect(screen.queryByText('None of these hunts is on the go now.')).toBeNull();
    await click(screen.getByRole('checkbox', { name: /^Pikachu · / }));
    await save();
    // Pikachu's hunt ends and Squirtle's starts: as many hunts on the go as before.
    await endHunt(s.client, s.hunts[0]);
    await insertTestHunt(s.client, game, 7);
    await s.poll();
    await waitFor(() => expect(screen.getByRole('checkbox', { name: /^Squirtle · / })).toBeTruthy());
    expect(screen.getByText('None of these hunts is on the go now.').classList.contains('overlay-warning')).toBe(true);
  });
});

describe('OverlaysScreen: link, new link and delete', () => {
  it('copies the link, or shows nothing when the clipboard refuses', async () => {
    await open({ overlays: 1 });
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    await clickFor(button('Copy'), texts.copied);
    expect(writeText).toHaveBeenCalledWith(linkField().value);
    await type(nameField(), 'x');
    writeText.mockRejectedValueOnce(new Error('not allowed'));
    await click(button('Copy'));
    await act(settle);
    expect(message()).toBeNull();
  });

  it('makes a new link after "Yes", with a new preview frame, and deletes after "Yes"', async () => {
    const s = await open({ overlays: 2 });
    const [first] = await s.stored();
    await click(button('New link'));
    expect(screen.getByText(texts.confirmLink)).toBeTruthy();
    await click(button('No'));
    expect(screen.queryByText(texts.confirmLink)).toBeNull();
    // A question belongs to the overlay it was asked for, not to one made meanwhile.
    await click(button('Delete'));
    fireEvent.click(button(texts.makeMore));
    await waitFor(() => expect(chips()).toHaveLength(3));
    expect(chips()[2]).toEqual(['Overlay 3', 'true']);
    expect(screen.queryByText(texts.confirmDelete)).toBeNull();
    await click(screen.getByRole('button', { name: 'Overlay 1' }));

    const oldFrame = frame();
    await click(button('New link'));
    await clickFor(button('Yes'), texts.linkMade);
    await waitFor(() => expect(frame()).not.toBe(oldFrame));
    const [renewed] = await s.stored();
    expect(renewed.token).not.toBe(first.token);
    expect(frame()!.src).toBe(`${siteUrl}/overlay/${renewed.token}?preview=1`);
    expect(linkField().value).toBe(`${siteUrl}/overlay/${renewed.token}`);

    await click(button('Delete'));
    expect(screen.getByText(texts.confirmDelete)).toBeTruthy();
    fireEvent.click(button('Yes'));
    await waitFor(() =>
      expect(chips()).toEqual([
        ['Overlay 2', 'true'],
        ['Overlay 3', 'false'],
      ]),
    );
    expect((await s.stored()).map((o: Overlay) => o.config.name)).toEqual(['Overlay 2', 'Overlay 3']);
    // The message line stays as it was.
    expect(message()!.textContent).toBe(texts.linkMade);
    expect(within(document.querySelector('.overlay-actions')!).getByRole('button', { name: 'Delete' })).toBeTruthy();
  });
});
