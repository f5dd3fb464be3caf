import { describe, expect, it, vi } from 'vitest';
import { AppCore } from '../../hunts/appCore';
import { raiseShinyAlert } from '../../hunts/shinyAlerts';
import { huntIds, rigDeps, sessionFor, settle } from '../../hunts/testSupport';
import type { Input } from '../../model/consoles';
import { AutoCounter } from './autoCounter';
import {
  attachAlertPicture,
  autoProblemText,
  autoProblemTexts,
  textContextFor,
  trackedTally,
  wireAutoCounter,
} from './autoCountWiring';
import { keepPicture } from '../capture/captureClient';
import type { GrabResult } from '../capture/captureGrabber';
import { ObsError, obsErrorTexts } from '../../obs/obsConnection';
import { solidGrid } from '../capture/pictureFakes.testdata';
import { encodeReference, type WatchSettings } from '../../model/watchSettings';

const [A, B] = huntIds;
const U1 = 'user-1';

const watch = (fields: Partial<WatchSettings> = {}): WatchSettings => ({
  kind: 'screen',
  source: 'window:5',
  label: 'Game — Route 1',
  regions: [
    {
      id: 'r1',
      name: 'Box 1',
      box: { x: 0, y: 0, w: 0.5, h: 0.5 },
      reference: encodeReference(solidGrid([200, 0, 0])),
      enabled: true,
      countsFor: null,
    },
  ],
  shiny: null,
  text: null,
  threshold: 0.1,
  cooldownMs: 3000,
  paused: false,
  ...fields,
});

const console1 = (auto: WatchSettings | null, huntId: string = A): Input => ({
  id: 'c1',
  name: 'Switch',
  huntId,
  hotkey: null,
  auto,
});

describe('the problem texts of a failed picture', () => {
  const screen = console1(watch());
  const obs = console1(watch({ kind: 'obs', source: 'Game capture', label: null }));
  it.each([
    // A screen watch says what the shell found, and no more.
    [
      'a window that is not open',
      screen,
      "That window isn't open.",
      "That window isn't open. Open the game again, or choose its window under Set up.",
    ],
    [
      'a game that more than one window or console could be',
      screen,
      'More than one window or console could be this game. Choose its window under Set up.',
      'More than one window or console could be this game. Choose its window under Set up.',
    ],
    [
      'a window of the game that nothing shows is the console’s',
      screen,
      "A window of this game is open, but nothing shows it is this console's. Choose its window under Set up.",
      "A window of this game is open, but nothing shows it is this console's. Choose its window under Set up.",
    ],
    [
      'a minimised window',
      screen,
      'That window is minimised or hidden. Show it to capture it.',
      'That window is minimised or hidden. Show it to capture it.',
    ],
    ['a display unplugged', screen, "That display isn't connected.", "That display isn't connected."],
    [
      'no X display',
      screen,
      "Velmora can't reach the X display. Start Velmora in an X11 session to capture windows and displays.",
      "Velmora can't reach the X display. Start Velmora in an X11 session to capture windows and displays.",
    ],
    [
      'a screen watch, anything else',
      screen,
      new Error('The picture of that window or display came back incomplete.'),
      autoProblemTexts.screen,
    ],
    ['a screen watch given nothing', screen, null, autoProblemTexts.screen],
    [
      'a failed reading of the screen',
      screen,
      new Error('Reading the screen failed: no tessdata'),
      'Reading the screen failed: no tessdata',
    ],
    [
      'OBS without the source on air',
      obs,
      new ObsError(600, 'No source was found'),
      "No picture from OBS. Is the source in a scene that's on air?",
    ],
    [
      'OBS failing the screenshot',
      obs,
      new ObsError(702, 'Failed to render'),
      "No picture from OBS. Is the source in a scene that's on air?",
    ],
    [
      'OBS not answering in time',
      obs,
      new ObsError(-3, 'too slow'),
      `${obsErrorTexts.other} (Settings → Manage overlays → OBS connection)`,
    ],
    [
      'OBS refusing the password',
      obs,
      new ObsError(4009, 'Authentication failed.'),
      `${obsErrorTexts.password} (Settings → Manage overlays → OBS connection)`,
    ],
    [
      'OBS not running',
      obs,
      new ObsError(1006, 'closed'),
      `${obsErrorTexts.unreachable} (Settings → Manage overlays → OBS connection)`,
    ],
  ])('%s', (_, input, error, text) => {
    expect(autoProblemText(error, input)).toBe(text);
  });
});

/** The application state over the fakes, with the real engine (loops off) grabbing what the test shows. */
async function liveRig(settings: Record<string, unknown> = {}) {
  const parts = await rigDeps({ settings: { currentHuntId: A, ...settings } });
  const scene: { result: GrabResult | null } = { result: null };
  let engine!: AutoCounter;
  parts.deps.makeAutoEngine = (press, core) => {
    engine = new AutoCounter(async () => scene.result, press, parts.t.now, false, autoProblemText, parts.t.clock);
    return wireAutoCounter(engine, core);
  };
  parts.site.addHunt(U1, A, { count: 3 }, 2);
  parts.site.addHunt(U1, B, {}, 1);
  const core = new AppCore(parts.deps);
  core.start();
  await settle();
  parts.announce(sessionFor(U1));
  await settle();
  return { ...parts, core, engine, scene };
}

describe('the engine in the application state', () => {
  it('counts the console’s hunt by its step from the picture, to the site, and takes it back', async () => {
    const r = await liveRig({ countBy: { [A]: 2 } });
    r.core.updateInputs([console1(watch())]);
    const ups: string[] = [];
    r.core.counting.onCountUp((id) => ups.push(id));
    r.core.toggleAuto();
    expect(r.engine.isEnabled).toBe(true);
    r.scene.result = new Map([['r1', solidGrid([0, 0, 200])]]);
    await r.engine.tick('c1');
    r.scene.result = new Map([['r1', solidGrid([200, 0, 0])]]);
    await r.engine.tick('c1');
    expect(r.core.state().sessionCounts).toEqual({ c1: 2 });
    await settle(); // shown once saved
    expect(r.shell.lastTray()!.title).toBe('5');
    expect(ups).toEqual([]);
    await r.t.advance(1200);
    await settle();
    expect(r.site.log.filter((l) => l.action === 'bump-hunt').map((l) => l.body)).toEqual([{ hunt_id: A, delta: 2 }]);

    r.core.counting.undoAuto(A);
    expect(r.core.state().sessionCounts).toEqual({ c1: 0 });
    expect(r.engine.canUndo(A)).toBe(false);
    await r.t.advance(1200);
    await settle();
    expect(r.site.hunts.find((h) => h.id === A)!.count).toBe(3);
  });

  it('is off after a sign-out and while auto counting is off', async () => {
    const r = await liveRig();
    r.core.updateInputs([console1(watch())]);
    r.core.toggleAuto();
    expect(r.engine.isEnabled).toBe(true);
    r.announce(null);
    await settle();
    expect(r.engine.isEnabled).toBe(false);
    r.announce(sessionFor(U1));
    await settle();
    expect(r.engine.isEnabled).toBe(true);
    r.core.toggleAuto();
    expect(r.engine.isEnabled).toBe(false);
  });

  it('starts a tracked tally with its species’ name and picture, as the next load reads it', () => {
    expect(trackedTally(19, 0)).toEqual({ formId: 19, formName: 'Rattata', pokemonId: 19, count: 0 });
    expect(trackedTally(10132, 3)).toEqual({ formId: 10132, formName: 'Xerneas', pokemonId: 716, count: 3 });
  });

  it('gives a text watch the hunt’s routing once its tallies are loaded', async () => {
    const r = await liveRig();
    r.site.tallies.push({ hunt_id: A, form_id: 21, count: 0 });
    await r.core.reload();
    const text = {
      phrase: { id: 'frlg-wild', kind: 'wild' as const, template: 'Wild {pokemon} appeared!' },
      autoTrack: true,
    };
    const context = textContextFor(r.core, console1(watch({ text })))!;
    expect(context.game).toBeNull(); // the test site's game has no reading profile
    expect([25, 21, 19].map((species) => context.route(species))).toEqual([
      { to: 'hunt' },
      { to: 'tally', formId: 21 },
      { to: 'track', formId: 19 },
    ]);
    expect(textContextFor(r.core, console1(watch({ text: { ...text, autoTrack: false } })))!.route(19)).toEqual({
      to: 'ignore',
      reason: 'not-tracked',
    });
    expect(textContextFor(r.core, console1(watch({ text }), 'b0000000-0000-4000-8000-00000000000b'))).toBeNull();
    r.core.commit({ talliesLoaded: false });
    expect(textContextFor(r.core, console1(watch({ text })))).toBeNull();
  });
});

describe('the picture of a shiny alert', () => {
  const event = (inputId: string, at: number) => ({ inputId, huntId: A, formId: null, distance: 1, at });

  it('is the console’s kept picture nearest to the encounter', async () => {
    const r = await liveRig();
    keepPicture('c7', 'data:image/jpeg;base64,AAAA');
    raiseShinyAlert(r.core, event('c7', Date.now()));
    attachAlertPicture(r.core, event('c7', Date.now()));
    expect(r.core.state().shinyAlerts).toMatchObject([{ inputId: 'c7', picture: 'data:image/jpeg;base64,AAAA' }]);
  });

  it('is taken afresh when none was kept, and goes only to the alert it was taken for', async () => {
    const r = await liveRig();
    r.core.updateInputs([console1(watch({ kind: 'obs', source: 'Game capture', label: null }))]);
    const answers: ((data: Record<string, unknown>) => void)[] = [];
    const call = vi.fn(() => new Promise<Record<string, unknown>>((resolve) => answers.push(resolve)));
    const obs = async () => call;
    raiseShinyAlert(r.core, event('c1', 1));
    attachAlertPicture(r.core, event('c1', 1), obs);
    raiseShinyAlert(r.core, event('c1', 2)); // a newer alert of the same console replaces the first
    attachAlertPicture(r.core, event('c1', 2), obs);
    await settle();
    expect(call).toHaveBeenCalledTimes(2);
    answers[0]({ imageData: 'data:image/jpeg;base64,Rmlyc3Q=' });
    await settle();
    expect(r.core.state().shinyAlerts).toMatchObject([{ inputId: 'c1', picture: null }]);
    answers[1]({ imageData: 'data:image/jpeg;base64,U2Vjb25k' });
    await settle();
    expect(r.core.state().shinyAlerts).toMatchObject([{ inputId: 'c1', picture: 'data:image/jpeg;base64,U2Vjb25k' }]);
  });
});
