// What the engine decides from recorded game frames, through the app's whole frame path in the
// page: each frame as the shell hands it over, the frame grabber's crops and readings, the
// console watches. The recorded frames (fixtures/frames) play an hour-long session in
// miniature: encounters of the hunted Pokémon, of another one that a tally box and the text watch
// route to a tally, a letterboxed screen the boxes do not know, and at last a sprite in other
// colours. Every tick's statuses, every count and every shiny alert are set beside the decisions
// recorded before the frame path changed (fixtures/frames/engine-decisions.json.gz): the counts,
// the statuses and the shiny verdicts must stay the same; a box's difference may move by the
// rounding of its pixels, never across a threshold.
//
// After a deliberate change of what the engine decides, record the file again:
//   RECORD_DECISIONS=1 npx vitest run watch/engine/recordedFrames.test.ts
import { readFileSync, writeFileSync } from 'node:fs';
import { gunzipSync, gzipSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import type { AutoStatus, ShinyAlertEvent } from '../../model/autoEngine';
import type { Input } from '../../model/consoles';
import { encodeReference, regionGrid, type Box, type Phrase, type WatchRegion } from '../../model/watchSettings';
import { AutoCounter, type EngineScheduler } from './autoCounter';
import { PictureKeeper, type ScreenFrame } from '../capture/captureClient';
import { makeFrameGrabber } from '../capture/captureGrabber';
import { FrameShare } from '../capture/frameShare';
import { OcrCache } from '../capture/ocrCache';
import { cropPixels } from '../capture/pictures';
import { speciesIndex } from '../text/speciesTable';
import type { TextContext } from '../text/textCounting';
import type { OcrLine } from '../text/textMatch';

const folder = new URL('../fixtures/frames/', import.meta.url);
const decisionsFile = new URL('engine-decisions.json.gz', folder);
const sizes = JSON.parse(readFileSync(new URL('frames.json', folder), 'utf8')) as Record<string, [number, number]>;
type Recorded = Record<string, [[number, number, number, number], [number, number], string]>;
const boxes = JSON.parse(gunzipSync(readFileSync(new URL('canvas-crops.json.gz', folder))).toString('utf8')) as Record<
  string,
  Recorded
>;
const recordedLines = JSON.parse(readFileSync(new URL('../fixtures/ocrLines.json', import.meta.url), 'utf8')) as Record<
  string,
  { text: string; x: number; y: number; w: number; h: number; confidence: number }[]
>;

/** The hunters' boxes of the recorded battle screen, and the name alone. */
const boxOf = (name: string): Box => {
  if (name === 'nameText') return { x: 0.06, y: 0.115, w: 0.19, h: 0.06 };
  const [x, y, w, h] = boxes.battle[name][0];
  return { x, y, w, h };
};

/** A recorded frame's pixels as the page cuts them: its JPEG's own pixels, RGBA. */
function framePixels(name: string): { rgba: Uint8Array; width: number; height: number } {
  const shiny = name === 'battle-shiny';
  const source = shiny ? 'battle' : name;
  const [width, height] = sizes[source];
  const rgb = new Uint8Array(gunzipSync(readFileSync(new URL(`${source}.jpeg.rgb.gz`, folder))));
  const rgba = new Uint8Array(width * height * 4);
  for (let p = 0; p < width * height; p++) rgba.set([rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2], 255], 4 * p);
  if (shiny) {
    // The same battle with the sprite in other colours: red and blue swapped inside its box.
    const box = boxOf('sprite');
    for (let y = Math.floor(box.y * height); y < Math.ceil((box.y + box.h) * height); y++)
      for (let x = Math.floor(box.x * width); x < Math.ceil((box.x + box.w) * width); x++) {
        const i = 4 * (y * width + x);
        [rgba[i], rgba[i + 2]] = [rgba[i + 2], rgba[i]];
      }
  }
  return { rgba, width, height };
}

const pixelsOf = new Map<string, ReturnType<typeof framePixels>>();
const pixels = (name: string) => {
  let found = pixelsOf.get(name);
  if (!found) pixelsOf.set(name, (found = framePixels(name)));
  return found;
};

/** The frame as the shell hands it over; its picture's bytes name the screen, for the reader below. */
function shellFrame(name: string): ScreenFrame {
  return { ...pixels(name), jpeg: { bytes: new TextEncoder().encode(name), type: 'image/jpeg' }, release: () => {} };
}

/** The recogniser's lines for a screen, as Tesseract read the recorded screens. */
function readLines(picture: unknown): OcrLine[] {
  const name = new TextDecoder().decode((picture as { bytes: Uint8Array }).bytes);
  const lines = recordedLines[name === 'battle-shiny' ? 'battle' : name] ?? [];
  return lines.map(({ text, x, y, w, h, confidence }) => ({ text, box: { x, y, w, h }, confidence }));
}

/** A box's reference as the setup screens take it: cut from the picture of the screen. */
const reference = (screen: string, box: Box) => encodeReference(cropPixels(pixels(screen), box, regionGrid));

const PIDGEY = 16;
const RATTATA = 19;
const wild: Phrase = { id: 'frlg-wild', kind: 'wild', template: 'Wild {pokemon} appeared!' };

function consoles(): Input[] {
  const watch = { kind: 'screen' as const, source: 'window:7', label: 'Game — FireRed', threshold: 0.1 };
  const region = (id: string, box: string, screen: string, countsFor: number | null): WatchRegion => ({
    id,
    name: id,
    box: boxOf(box),
    reference: reference(screen, boxOf(box)),
    enabled: true,
    countsFor,
  });
  const shiny = { box: boxOf('sprite'), level: 'recommended' as const };
  return [
    {
      id: 'boxes',
      name: 'Boxes',
      huntId: 'hunt-pidgey',
      hotkey: null,
      auto: {
        ...watch,
        // The battle's frame shows for every encounter; the name box tells a Rattata.
        regions: [region('battle', 'border', 'battle', null), region('rattata', 'nameText', 'battle-rattata', RATTATA)],
        shiny,
        text: null,
        cooldownMs: 3000,
        paused: false,
      },
    },
    {
      id: 'reader',
      name: 'Reader',
      huntId: 'hunt-pidgey',
      hotkey: null,
      auto: { ...watch, regions: [], shiny, text: { phrase: wild, autoTrack: true }, cooldownMs: 3000, paused: false },
    },
  ];
}

/** The session: each screen and how long it shows, from the moment auto counting is switched on. */
const session: [string, number][] = [
  ['battle', 2000], // already showing when switched on: not counted
  ['title', 3000],
  ['battle', 3000],
  ['title', 3000],
  ['battle-rattata', 3000],
  ['title', 3000],
  ['battle', 3000],
  ['title', 3000],
  ['battle-16x9', 3000],
  ['title', 3000],
  ['battle', 3000],
  ['title', 3000],
  ['battle', 3000],
  ['title', 3000],
  ['battle', 3000],
  ['title', 3000],
  ['battle', 3000],
  ['title', 3000],
  ['battle-shiny', 3000],
  ['title', 3000],
];

interface Decisions {
  counts: { at: number; console: string; formId: number | null }[];
  alerts: ShinyAlertEvent[];
  /** Per tick: the time, the screen and each console's status. */
  ticks: { at: number; screen: string; statuses: Record<string, AutoStatus> }[];
}

/** Plays the session through the frame path and the engine, tick by tick. */
async function play(): Promise<Decisions> {
  const start = 1_700_000_000_000;
  let now = start;
  let screen = session[0][0];
  const timers: { due: number; fn: () => void }[] = [];
  const scheduler: EngineScheduler = {
    after(ms, fn) {
      const timer = { due: now + ms, fn };
      timers.push(timer);
      return () => void (timers.includes(timer) && timers.splice(timers.indexOf(timer), 1));
    },
    wait: (ms) => new Promise((resolve) => scheduler.after(ms, resolve)),
  };
  const runDue = () => {
    for (const timer of timers.filter((t) => t.due <= now)) {
      timers.splice(timers.indexOf(timer), 1);
      timer.fn();
    }
  };
  const settle = async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  };
  const decisions: Decisions = { counts: [], alerts: [], ticks: [] };
  const clock = () => now;
  const grab = makeFrameGrabber(undefined, undefined, {
    frames: new FrameShare(
      async () => shellFrame(screen),
      (fn) => fn(),
    ),
    keeper: new PictureKeeper(clock),
    ocr: new OcrCache(async (picture) => readLines(picture), clock),
    read: async () => [],
  });
  const engine = new AutoCounter(
    grab,
    (id) => {
      decisions.counts.push({ at: now - start, console: id, formId: null });
      return { huntId: 'hunt-pidgey', step: 1 };
    },
    clock,
    false,
    undefined,
    scheduler,
  );
  engine.onTally((id, formId) => {
    decisions.counts.push({ at: now - start, console: id, formId });
    return { huntId: 'hunt-pidgey', formId };
  });
  const context: TextContext = {
    names: speciesIndex,
    game: null,
    route: (id) =>
      id === PIDGEY
        ? { to: 'hunt' }
        : id === null
          ? { to: 'ignore', reason: 'not-tracked' }
          : { to: 'tally', formId: id },
  };
  engine.setTextContext(() => context);
  engine.onShinyAlert((event) => decisions.alerts.push({ ...event, at: event.at - start }));
  const inputs = consoles();
  engine.setInputs(inputs);
  engine.setEnabled(true);
  for (const [shown, ms] of session) {
    screen = shown;
    for (let t = 0; t < ms; t += 100) {
      for (const input of inputs) await engine.tick(input.id);
      await settle(); // readings started in this tick land before the next
      const statuses = engine.status();
      for (const status of Object.values(statuses)) if (status.lastCount !== null) status.lastCount -= start;
      decisions.ticks.push({ at: now - start, screen, statuses });
      now += 100;
      runDue();
    }
  }
  return decisions;
}

describe('the engine on recorded frames', () => {
  it('decides what it decided before: the same counts, statuses and shiny verdicts', async () => {
    const decisions = await play();
    if (process.env.RECORD_DECISIONS) writeFileSync(decisionsFile, gzipSync(JSON.stringify(decisions, null, 1) + '\n'));
    const before = JSON.parse(gunzipSync(readFileSync(decisionsFile)).toString('utf8')) as Decisions;

    // What the session must show at all, so the recording is worth comparing with.
    const byConsole = (id: string) => decisions.counts.filter((c) => c.console === id).map((c) => c.formId);
    // Every encounter counts once on each console (the Rattata on its tally, the letterboxed
    // battle on the hunt), the one showing at the start not at all; the sprite in other colours
    // raises the alert on both.
    const counted = [null, RATTATA, null, null, null, null, null, null, null];
    expect(byConsole('boxes')).toEqual(counted);
    expect(byConsole('reader')).toEqual(counted);
    expect(decisions.alerts.map((a) => a.inputId)).toEqual(['reader', 'boxes']);

    expect(decisions.counts).toEqual(before.counts);
    const verdict = (a: ShinyAlertEvent) => ({ ...a, distance: 0 }); // the distance is compared below
    expect(decisions.alerts.map(verdict)).toEqual(before.alerts.map(verdict));
    decisions.alerts.forEach((alert, i) =>
      expect(Math.abs(alert.distance - before.alerts[i].distance)).toBeLessThan(0.05),
    );
    expect(decisions.ticks.length).toBe(before.ticks.length);
    decisions.ticks.forEach((tick, i) => {
      const was = before.ticks[i];
      for (const [id, status] of Object.entries(tick.statuses)) {
        const { difference, ...decided } = status;
        const { difference: wasDifference, ...wasDecided } = was.statuses[id];
        expect(decided, `${id} at ${tick.at} ms on ${tick.screen}`).toEqual(wasDecided);
        if (difference === null || wasDifference === null) expect(difference).toBe(wasDifference);
        else expect(Math.abs(difference - wasDifference), `${id} at ${tick.at} ms`).toBeLessThanOrEqual(0.02);
      }
    });
  });
});
