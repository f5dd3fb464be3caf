// How the auto-count engine is wired into the application state, through the host side the state
// hands its maker: the engine made at start, the texts for pictures that could not be had, what a
// text watch needs to know of its console's hunt, the tracking of a tally the screen named, and
// the picture a shiny alert shows.
import type { AutoHost, MakeAutoEngine, ShinyAlertEvent, TrackCallback } from '../../model/autoEngine';
import { huntOfInput, type Input } from '../../model/consoles';
import type { Hunt, HuntTally } from '../../model/huntRecords';
import { AutoCounter } from './autoCounter';
import {
  failureMessage,
  grabPicture,
  nearestPicture,
  sharedObsCall,
  type ObsCallSource,
} from '../capture/captureClient';
import { makeFrameGrabber } from '../capture/captureGrabber';
import { obsErrorText } from '../../obs/obsConnection';
import type { Picture } from '../capture/pictures';
import { readingProfileFor } from '../text/profiles';
import { speciesIndex, speciesTable } from '../text/speciesTable';
import { routeSpecies, type TextContext } from '../text/textCounting';
import { keepInstances } from '../capture/watchedWindows';

declare global {
  interface Window {
    __VELMORA_TICKS__?: () => Record<string, number>;
  }
}

export const autoProblemTexts = {
  screen: 'No picture of that window or display. Is it open, and can Velmora reach the X display?',
  windowClosed: "That window isn't open. Open the game again, or choose its window under Set up.",
  obsOffAir: "No picture from OBS. Is the source in a scene that's on air?",
  obsHint: ' (Settings → Manage overlays → OBS connection)',
} as const;

/**
 * The shell's answers that say why there is no picture of a window or display; the console shows
 * the cause itself, so that an open window is never blamed for a display that cannot be reached,
 * nor the display for a closed window; a game that more than one window or console could be is
 * left for the user to choose.
 */
const shellTexts = {
  noWindow: "That window isn't open.",
  causes: new Set([
    'More than one window or console could be this game. Choose its window under Set up.',
    "A window of this game is open, but nothing shows it is this console's. Choose its window under Set up.",
    'That window is minimised or hidden. Show it to capture it.',
    "That display isn't connected.",
    "Velmora can't reach the X display. Start Velmora in an X11 session to capture windows and displays.",
  ]),
};

/** The problem of a screen watch for the shell's answer. */
function screenProblem(message: string): string {
  if (message === shellTexts.noWindow) return autoProblemTexts.windowClosed;
  return shellTexts.causes.has(message) ? message : autoProblemTexts.screen;
}

/** The name a new tally of an unknown form is shown by. */
const unknownName = 'Pokémon';

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

// OBS answers a request it cannot carry out with a status code from 600 up (600: no such source);
// the connection's own close codes (1006, 4009, …) lie above 1000 and have their own texts.
const obsRequestFailure = (code: number) => code >= 600 && code < 1000;

/**
 * The problem to show for a grab that failed (or gave nothing). A failed text reading keeps its
 * own "Reading the screen failed: …" text, so a recogniser fault is not taken for a missing
 * picture; a screen watch says what the shell found (a closed window, an unreachable display).
 */
export function autoProblemText(error: unknown, input: Input): string {
  const message = error === null || error === undefined ? '' : failureMessage(error);
  if (/^reading the screen/i.test(message)) return message;
  if (input.auto?.kind !== 'obs') return screenProblem(message);
  const code = isRecord(error) && typeof error.code === 'number' ? error.code : null;
  if (code !== null && obsRequestFailure(code)) return autoProblemTexts.obsOffAir;
  return obsErrorText(error) + autoProblemTexts.obsHint;
}

/** The console's hunt among the loaded active hunts, or null. */
function huntOf(core: AutoHost, input: Input): Hunt | null {
  const huntId = input.huntId;
  return huntId === null ? null : (core.state().hunts.find((h) => h.id === huntId) ?? null);
}

/** What a text watch needs of its console's hunt; null until the hunt and its tallies are loaded. */
export function textContextFor(core: AutoHost, input: Input): TextContext | null {
  const hunt = huntOf(core, input);
  if (!hunt || !core.state().talliesLoaded) return null;
  const tallies = (core.state().tallies.get(hunt.id) ?? []).map((t) => t.formId);
  const autoTrack = input.auto?.text?.autoTrack ?? false;
  return {
    names: speciesIndex,
    game: readingProfileFor(hunt.label.gameSlug),
    route: (speciesId) => routeSpecies(speciesId, { formId: hunt.formId, tallies }, speciesTable, autoTrack),
  };
}

/**
 * The tally a newly tracked form starts as: named after its species in the species table, with the species' picture.
 * Tracking only ever starts a species' default form, whose picture is the species' own, though its form id may differ
 * (Xerneas's default form is 10132, its picture 716).
 */
export function trackedTally(formId: number, count: number): HuntTally {
  const speciesId = speciesTable.formSpecies.get(String(formId));
  const formName = speciesTable.names.find((n) => n.speciesId === speciesId)?.name ?? unknownName;
  return { formId, formName, pokemonId: speciesId ?? formId, count };
}

const tallies = (core: AutoHost, huntId: string, formId: number) =>
  (core.state().tallies.get(huntId) ?? []).some((t) => t.formId === formId);

/**
 * The track callback: starts tallying a form on the console's hunt (the site first, then the
 * state) and counts it once, as a tally count does. Encounters of one new form that arrive while
 * its tracking is on its way wait for that one request, so the hunt never gets the form twice.
 */
export function trackerFor(core: AutoHost): TrackCallback {
  const inFlight = new Map<string, Promise<boolean>>();

  async function startTracking(huntId: string, formId: number): Promise<boolean> {
    const userId = core.userId();
    if (userId === null) return false;
    const answer = await core.deps.data.forUser(userId).rpc('track_hunt_tally', { p_hunt: huntId, p_form: formId });
    if (answer.error || typeof answer.data !== 'number' || !Number.isFinite(answer.data)) return false;
    if (core.userId() !== userId || !core.state().hunts.some((h) => h.id === huntId)) return false;
    if (tallies(core, huntId, formId)) return true;
    const next = new Map(core.state().tallies);
    const tally = trackedTally(formId, answer.data);
    next.set(huntId, [...(next.get(huntId) ?? []), tally]);
    core.commit({ tallies: next });
    return true;
  }

  return async (inputId, formId) => {
    const state = core.state();
    const huntId = huntOfInput(state.inputs, new Set(state.hunts.map((h) => h.id)), inputId);
    if (huntId === null) return null;
    if (!tallies(core, huntId, formId)) {
      const key = `${huntId} ${formId}`;
      let flight = inFlight.get(key);
      if (!flight) {
        flight = startTracking(huntId, formId)
          .catch(() => false)
          .finally(() => inFlight.delete(key));
        inFlight.set(key, flight);
      }
      if (!(await flight)) return null;
    }
    return core.counting.autoTally(inputId, formId);
  };
}

/**
 * Gives the alert just queued for the event's console its picture: the console's kept picture
 * nearest to the encounter, or else a new one of its source when it comes. The picture goes to
 * that very alert only, never to a newer alert of the same console.
 */
export function attachAlertPicture(core: AutoHost, event: ShinyAlertEvent, obs: ObsCallSource = sharedObsCall): void {
  const alert = [...core.state().shinyAlerts].reverse().find((a) => a.inputId === event.inputId);
  if (!alert) return;
  const give = (picture: Picture) => {
    const queued = core.state().shinyAlerts;
    if (!queued.includes(alert)) return;
    core.commit({ shinyAlerts: queued.map((a) => (a === alert ? { ...a, picture } : a)) });
  };
  const kept = nearestPicture(event.inputId, event.at);
  if (kept !== null) {
    give(kept);
    return;
  }
  const watch = core.state().inputs.find((i) => i.id === event.inputId)?.auto;
  if (!watch) return;
  grabPicture({ ...watch, watch: event.inputId }, obs).then(give, () => {});
}

/** Wires an engine into the application state: its text watches' contexts, its tracking, and the pictures of its alerts. */
export function wireAutoCounter(engine: AutoCounter, core: AutoHost, obs: ObsCallSource = sharedObsCall): AutoCounter {
  engine.setTextContext((input) => textContextFor(core, input));
  engine.onTrack(trackerFor(core));
  core.onShinyAlertRaised((event) => attachAlertPicture(core, event, obs));
  return engine;
}

/** The app's engine: the real frame grabber over the shared OBS connection, counting through the app. */
export const makeAutoCounter: MakeAutoEngine = (press, core) => {
  const grab = makeFrameGrabber(sharedObsCall, (input) => readingProfileFor(huntOf(core, input)?.label.gameSlug));
  const engine = wireAutoCounter(new AutoCounter(grab, press, Date.now, true, autoProblemText), core);
  keepInstances({
    inputs: () => core.state().inputs,
    signedIn: () => core.userId() !== null,
    updateInputs: (change) => core.updateInputs(change),
  });
  // The CPU benchmark (tests/e2e/bench_cpu.py) reads how often each console was looked at.
  if (typeof window !== 'undefined') window.__VELMORA_TICKS__ = () => engine.ticksSoFar();
  return engine;
};
