// @vitest-environment jsdom
// The read-the-screen panel over a signed-in user's application state against a real velmora-site,
// with the shell's capture and text commands behind the bridge; time is the test's.
import { act, cleanup, fireEvent, screen, within } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { boxPicture } from '../capture/pictureFakes.testdata';
import { ReadScreenPanel } from './ReadScreenPanel';
import {
  fakeDesktop,
  gameWindow,
  openOn,
  startWorld,
  stopWorld,
  withPageFakes,
  type Invoke,
  type OpenOptions,
  type World,
} from '../../app/watchSetupRig.testdata';
import type { WatchSettings } from '../../model/watchSettings';

const bridge = vi.hoisted(() => ({
  invoke: null as null | ((cmd: string, args: Record<string, unknown>) => Promise<unknown>),
}));
vi.mock('../../shell/ipc', () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) => bridge.invoke!(cmd, args),
  reuseFrameMemory: () => {},
}));

let world: World;
beforeAll(async () => {
  world = await startWorld();
}, 30_000);
afterAll(() => stopWorld(world));
withPageFakes(() => world);

const watched = { kind: 'screen' as const, source: gameWindow.id, label: gameWindow.label };
const picture = boxPicture([40, 40, 40]);

async function openPanel(options: OpenOptions & { picture?: string | null } = {}) {
  const { desktop, invoke } = fakeDesktop(world.obs.port);
  bridge.invoke = invoke as Invoke;
  const onUseBoxes = vi.fn();
  const shown = options.picture === undefined ? picture : options.picture;
  const rig = await openOn(
    world,
    (inputId) => <ReadScreenPanel inputId={inputId} watch={watched} picture={shown} onUseBoxes={onUseBoxes} />,
    options,
  );
  return { ...rig, desktop, onUseBoxes };
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const click = async (element: HTMLElement) => {
  fireEvent.click(element);
  await advance(0);
};
const button = (name: string | RegExp) => screen.getByRole('button', { name });
const phraseButtons = () =>
  [...document.querySelectorAll('.read-screen-phrase')].map((b) => [
    b.querySelector('.read-screen-phrase-text')!.textContent,
    b.querySelector('.read-screen-phrase-tag')!.textContent,
  ]);
const readingNow = () => document.querySelector('.read-screen-now')!.textContent;

const otherWatch: WatchSettings = {
  kind: 'obs',
  source: 'Capture card',
  label: null,
  regions: [
    {
      id: 'r1',
      name: 'Box 1',
      box: { x: 0.1, y: 0.6, w: 0.8, h: 0.3 },
      reference: btoa('\0'.repeat(3888)),
      enabled: true,
      countsFor: null,
    },
  ],
  shiny: { box: { x: 0.3, y: 0.2, w: 0.3, h: 0.3 }, level: 'careful' },
  text: null,
  threshold: 0.05,
  cooldownMs: 4000,
  paused: true,
};

describe('ReadScreenPanel phrases', () => {
  it.each([
    ['a gift form (Bulbasaur)', 1, 'Wild, static', 'Recommended'],
    ['any other form (Pidgey)', 16, 'Recommended', 'Starters, gifts'],
  ])(
    'lists the game’s phrases, the taught ones, then the reset phrase, recommending for %s',
    async (_, form, wildTag, giftTag) => {
      const taught = { id: 'taught-1a2b3c4d', kind: 'wild', template: 'A WILD {pokemon} DRAWS NEAR' };
      await openPanel({
        form,
        settings: { taughtPhrases: { 'firered-leafgreen': [taught], 'red-blue': [{ ...taught, template: 'RED' }] } },
      });
      expect(screen.getByText('Pick the line that shows once per encounter:')).toBeTruthy();
      expect(phraseButtons()).toEqual([
        ['Wild [Pokémon] appeared!', wildTag],
        ['… received the [Pokémon]', giftTag],
        ['A wild [Pokémon] draws near', 'Taught'],
        ['Press start', 'Each reset'],
      ]);
      // With phrases to pick from, teaching is the lesser way.
      expect(button('Teach it').className).toContain('ui-link-button');
    },
  );

  it('offers teaching first for a game it has not learned, and nothing without a hunt', async () => {
    await openPanel({ form: 16, game: world.games.noProfile });
    expect(screen.getByText(/^The app hasn't learned Red and Blue's screens yet\. Teach it:/)).toBeTruthy();
    expect(button('Teach it').className).toContain('ui-primary-button');
    cleanup();

    await openPanel({ form: null });
    expect(screen.getByText('Choose a hunt for this console first.')).toBeTruthy();
    expect((button('Teach it') as HTMLButtonElement).disabled).toBe(true);
  });

  it('chooses a phrase for a new source keeping the saved rules only, then shows the rule with its options', async () => {
    const p = await openPanel({ form: 16, auto: otherWatch });
    await click(button(/^Wild \[Pokémon\] appeared!/));
    const wild = { id: 'frlg-wild', kind: 'wild', template: 'Wild {pokemon} appeared!' };
    const written = {
      ...watched,
      regions: [],
      shiny: null,
      text: { phrase: wild, autoTrack: true },
      threshold: 0.05,
      cooldownMs: 4000,
      paused: false,
    };
    expect(p.console().auto).toEqual(written);
    expect(await p.stored()).toMatchObject({ auto: written });

    const rule = document.querySelector('.read-screen-rule')!;
    expect(rule.querySelector('p')!.textContent).toBe('Counts when Wild [Pokémon] appeared! shows.');
    const track = screen.getByRole('checkbox', {
      name: "Track other Pokémon automatically (each gets its own tally; the hunt's count stays Pidgey only)",
    }) as HTMLInputElement;
    expect(track.checked).toBe(true);
    await click(track);
    expect(p.console().auto!.text!.autoTrack).toBe(false);

    // Changing the phrase keeps the watch's own choice to track, and draws the chosen phrase in the accent colour.
    await click(button('Change'));
    expect(document.querySelector('.read-screen-phrase.is-chosen')!.textContent).toContain('Wild [Pokémon] appeared!');
    await click(button(/^… received the \[Pokémon\]/));
    expect(p.console().auto!.text).toEqual({
      phrase: { id: 'frlg-gift', kind: 'gift', template: '{word} received the {pokemon}' },
      autoTrack: false,
    });
    expect(document.querySelector('.read-screen-rule p')!.textContent).toBe(
      'Counts when … received the [Pokémon] shows, once per reset.',
    );
    await click(button('Change'));
    await click(button('Cancel'));
    expect(document.querySelector('.read-screen-phrase')).toBeNull();
  });

  it('warns that a Nidoran hunt cannot be read, and stays usable', async () => {
    const p = await openPanel({ form: 29 });
    const warning = document.querySelector('.read-screen-note')!;
    expect(warning.textContent).toBe(
      "Reading the screen can't tell Nidoran♀ from Nidoran♂, so it won't count this hunt. Use boxes instead.",
    );
    await click(within(warning as HTMLElement).getByRole('button', { name: 'Use boxes instead' }));
    expect(p.onUseBoxes).toHaveBeenCalledTimes(1);
    await click(button(/^Wild \[Pokémon\] appeared!/));
    expect(p.console().auto!.text!.phrase.id).toBe('frlg-wild');
  });
});

describe('ReadScreenPanel reading now', () => {
  it('reads the newest picture every 600 ms after the last reading and says whether the phrase shows', async () => {
    await openPanel({ form: 16, picture: null });
    expect(readingNow()).toBe('Reading nowGetting ready to read the screen… (the first time can take a minute)');
    cleanup();

    const q = await openPanel({ form: 16 });
    q.desktop.text = ['Wild PIDGEY appeared!', 'HP', 'Lv5', 'PIDGEY', 'RED'];
    await advance(700);
    await click(button(/^Wild \[Pokémon\] appeared!/));
    expect([...document.querySelectorAll('.read-screen-lines li')].map((li) => li.textContent)).toEqual([
      'Wild PIDGEY appeared!',
      'HP',
      'Lv5',
      'PIDGEY',
    ]);
    expect(readingNow()).toContain('Matches: this would count (Pidgey).');

    q.desktop.text = ['What will RED do?'];
    const reads = () => q.desktop.calls.filter((c) => c.cmd === 'read_text');
    const before = reads().length;
    const lastRead = reads().at(-1)!.at;
    await advance(lastRead + 550 - Date.now());
    expect(reads().length).toBe(before);
    await advance(100);
    expect(reads().length).toBe(before + 1);
    expect(readingNow()).toContain('What will RED do?');
    expect(readingNow()).toContain('Not showing now.');

    q.desktop.text = [];
    await advance(601);
    expect(readingNow()).toContain('No text on screen.');

    q.desktop.text = { fails: 'no tessdata for eng' };
    await advance(601);
    expect(readingNow()).toBe('Reading nowReading the screen failed: no tessdata for engNot showing now.');
    q.desktop.text = ['Wild PIDGEY appeared!'];
    await advance(601);
    expect(readingNow()).toContain('Matches: this would count (Pidgey).');
  });

  it('says it could not read a picture that is not one', async () => {
    await openPanel({ form: 16, picture: 'data:image/png;base64,@@@' });
    await advance(10);
    expect(readingNow()).toBe("Reading nowCouldn't read the screen.");
  });
});

describe('ReadScreenPanel teaching a line', () => {
  it('learns the line that showed at three counted encounters, holding the auto counter meanwhile', async () => {
    const p = await openPanel({ form: 16 });
    const start = Date.now();
    const encounters = [start + 4000, start + 20_000, start + 36_000];
    p.desktop.text = (at) => {
      const n = encounters.findIndex((e) => at >= e && at < e + 2500);
      return n < 0 ? ['RED'] : [`Wild ${n === 1 ? 'RATTATA' : 'PIDGEY'} appeared!`];
    };
    const dots = () => screen.getByRole('img').getAttribute('aria-label');
    await click(button('Teach it'));
    expect(document.querySelector('.teach-marking-text')!.textContent).toBe(
      'Count the next 3 encounters as you normally do, with your hotkey or That was one. They count as usual. The app reads the screen meanwhile and works out which line shows once each time.',
    );
    expect(dots()).toBe('0 of 3 counted');
    expect(p.engine.holds).toEqual([['c0ffee01', true]]);

    await advance(encounters[0] + 1000 - Date.now());
    await click(button('That was one'));
    p.shell.press('Alt+Equal'); // counts, but within 2 s of the last mark
    await advance(0);
    expect(dots()).toBe('1 of 3 counted');
    await advance(encounters[1] + 1000 - Date.now());
    p.shell.press('Alt+Equal');
    await advance(0);
    expect(dots()).toBe('2 of 3 counted');
    await advance(encounters[2] + 1000 - Date.now());
    await click(button('That was one'));
    expect(document.querySelector('.teach-marking-count')!.textContent).toBe('Working it out…');

    // A fourth count 2 s later starts the quiet wait again.
    await advance(2000);
    await click(button('That was one'));
    await advance(2900);
    expect(screen.queryByText(/These showed once/)).toBeNull();
    await advance(200);
    expect(
      screen.getByText('These showed once at each encounter you counted. Pick the one that announces it:'),
    ).toBeTruthy();
    expect(p.engine.holds.at(-1)).toEqual(['c0ffee01', false]);
    expect(p.app().shown(p.app().hunts[0]).count).toBe(5);

    const offer = document.querySelector('.teach-offer')!;
    expect(offer.querySelector('.teach-offer-text')!.textContent).toBe('Wild [Pokémon] appeared');
    expect(offer.querySelector('.teach-offer-read')!.textContent).toMatch(/^Read: Pidgey, Rattata, Pidgey/);
    await click(offer as HTMLElement);

    const taught = ((await p.storedSettings()).taughtPhrases as Record<string, unknown[]>)['firered-leafgreen'];
    expect(taught).toEqual([
      { id: expect.stringMatching(/^taught-[0-9a-f]{8}$/), kind: 'wild', template: 'WILD {pokemon} APPEARED' },
    ]);
    expect(p.console().auto!.text!.phrase).toEqual(taught[0]);
    expect(document.querySelector('.read-screen-rule p')!.textContent).toBe(
      'Counts when Wild [Pokémon] appeared shows.',
    );
  });

  it('says when nothing showed once per encounter, and lets the user try again or use a box', async () => {
    const p = await openPanel({ form: 16 });
    p.desktop.text = ['RED'];
    await click(button('Teach it'));
    for (let n = 0; n < 3; n++) {
      await advance(2100);
      await click(button('That was one'));
    }
    await advance(3100);
    expect(screen.getByText(/^Nothing showed once per encounter\./)).toBeTruthy();
    await click(button('Try again'));
    expect(screen.getByRole('img').getAttribute('aria-label')).toBe('0 of 3 counted');
    expect(p.engine.holds.at(-1)).toEqual(['c0ffee01', true]);
    await click(button('Cancel'));
    expect(p.engine.holds.at(-1)).toEqual(['c0ffee01', false]);

    await click(button('Teach it'));
    await p.close();
    expect(p.engine.holds.at(-1)).toEqual(['c0ffee01', false]);
    const grabs = p.desktop.calls.length;
    await advance(2000);
    expect(p.desktop.calls.length).toBe(grabs);
  });

  it('shows the recorder’s problem while the source is gone, and goes on marking', async () => {
    const p = await openPanel({ form: 16 });
    p.desktop.picture = () => null;
    await click(button('Teach it'));
    await advance(300);
    expect(document.querySelector('.teach-marking-problem')!.textContent).toBe(
      "Can't read the screen right now. Is the source showing?",
    );
    p.desktop.picture = () => () => [0, 0, 0];
    await advance(300);
    expect(document.querySelector('.teach-marking-problem')).toBeNull();
  });
});
