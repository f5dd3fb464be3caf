import { describe, expect, it } from 'vitest';
import type { ShinyAlertEvent } from '../hunts/autoEngine';
import type { Input } from '../hunts/consoles';
import { AutoCounter, autoTexts, type EngineScheduler } from './autoCounter';
import { sampleOf } from './shinyWatch';
import { failureMessage } from './captureClient';
import type { FrameGrab, GrabResult } from './captureGrabber';
import { solidGrid, type Rgb } from './pictureFakes.testdata';
import { speciesIndex, speciesTable } from './speciesTable';
import { routeSpecies, type TextContext } from './textCounting';
import type { OcrLine } from './textMatch';
import { encodeReference, type Phrase, type WatchRegion, type WatchSettings } from '../hunts/watchSettings';

const red: Rgb = [220, 30, 30];
const blue: Rgb = [20, 40, 200];
const green: Rgb = [40, 180, 60];
const purple: Rgb = [150, 40, 190];
const reference = encodeReference(solidGrid(red));
/** Crops that match the reference closely (a difference of `d`) or not at all. */
const near = (d: number) => solidGrid([220 - Math.round(d * 765), 30, 30]);
const shown = solidGrid(red);
const gone = solidGrid(blue);

const region = (id: string, countsFor: number | null = null, fields: Partial<WatchRegion> = {}): WatchRegion => ({
  id,
  name: id,
  box: { x: 0, y: 0, w: 0.5, h: 0.5 },
  reference,
  enabled: true,
  countsFor,
  ...fields,
});

function console_(id: string, watch: Partial<WatchSettings> = {}): Input {
  return {
    id,
    name: id,
    huntId: `hunt-${id}`,
    hotkey: null,
    auto: {
      kind: 'screen',
      source: 'window:5',
      label: 'Game',
      regions: [region('r1')],
      shiny: null,
      text: null,
      threshold: 0.1,
      cooldownMs: 3000,
      paused: false,
      ...watch,
    },
  };
}

/** Waits the engine asks for, run by hand. */
function fakeScheduler() {
  const timers: { due: number; fn: () => void }[] = [];
  const waits: number[] = [];
  let now = () => 0;
  const scheduler: EngineScheduler = {
    after(ms, fn) {
      const timer = { due: now() + ms, fn };
      timers.push(timer);
      return () => void timers.splice(timers.indexOf(timer) >>> 0, timers.includes(timer) ? 1 : 0);
    },
    wait(ms) {
      waits.push(ms);
      return new Promise((resolve) => scheduler.after(ms, resolve));
    },
  };
  return {
    scheduler,
    waits,
    setNow: (fn: () => number) => (now = fn),
    runDue() {
      for (const timer of timers.filter((t) => t.due <= now())) {
        timers.splice(timers.indexOf(timer), 1);
        timer.fn();
      }
    },
  };
}

const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

/** An engine with loops off, a clock in the test's hands and a grab that answers what the test shows. */
function rig(options: { loop?: boolean; step?: number } = {}) {
  let now = 1_000_000;
  const scene = new Map<string, GrabResult | Error | null>();
  const grabbed: string[] = [];
  let holdGrab: Promise<void> | null = null;
  const grab: FrameGrab = async (input) => {
    grabbed.push(input.id);
    if (holdGrab) await holdGrab;
    const answer = scene.get(input.id);
    if (answer instanceof Error) throw answer;
    return answer ?? null;
  };
  const counts: { id: string; kind: number | null; at: number }[] = [];
  let pressWorks = true;
  const pressedFor: (string | undefined)[] = [];
  const press = (id: string, huntId?: string) => {
    pressedFor.push(huntId);
    if (!pressWorks) return null;
    counts.push({ id, kind: null, at: now });
    return { huntId: `hunt-${id}`, step: options.step ?? 1 };
  };
  const timers = fakeScheduler();
  timers.setNow(() => now);
  const engine = new AutoCounter(
    grab,
    press,
    () => now,
    options.loop ?? false,
    (error) => `no picture: ${error === null ? 'none' : failureMessage(error)}`,
    timers.scheduler,
  );
  engine.onTally((id, formId) => {
    counts.push({ id, kind: formId, at: now });
    return { huntId: `hunt-${id}`, formId };
  });
  const alerts: ShinyAlertEvent[] = [];
  engine.onShinyAlert((event) => alerts.push(event));
  let changes = 0;
  engine.onChange(() => changes++);

  const r = {
    engine,
    scene,
    grabbed,
    counts,
    pressedFor,
    alerts,
    timers,
    now: () => now,
    changes: () => changes,
    failPress: (fails: boolean) => (pressWorks = !fails),
    holdGrabs(gate: Promise<void> | null) {
      holdGrab = gate;
    },
    /** Shows region crops (and a shiny crop) to a console. */
    show(id: string, crops: Record<string, Uint8Array>) {
      scene.set(id, new Map(Object.entries(crops)));
    },
    showText(id: string, lines: OcrLine[] | null, crops: Record<string, Uint8Array> = {}) {
      scene.set(id, { grids: new Map(Object.entries(crops)), text: lines });
    },
    async tick(...ids: string[]) {
      for (const id of ids.length ? ids : ['c1']) await engine.tick(id);
    },
    /** Moves time on in 100 ms steps, ticking the consoles after each. */
    async run(ms: number, ...ids: string[]) {
      const end = now + ms;
      while (now < end) {
        now += 100;
        timers.runDue();
        await r.tick(...ids);
      }
    },
    async at(ms: number) {
      now += ms;
      timers.runDue();
    },
    start(...inputs: Input[]) {
      engine.setInputs(inputs);
      engine.setEnabled(true);
    },
  };
  return r;
}

describe('region counting', () => {
  it('does not count an encounter already showing when switched on; counts the next one once it was gone 2 s', async () => {
    const r = rig();
    r.start(console_('c1'));
    r.show('c1', { r1: shown });
    await r.run(3000);
    expect(r.counts).toEqual([]);
    expect(r.engine.status().c1).toMatchObject({ difference: 0, matching: true, lastCount: null, problem: null });
    r.show('c1', { r1: gone });
    await r.run(1900);
    r.show('c1', { r1: shown });
    await r.run(500);
    expect(r.counts).toEqual([]); // gone for only 1.9 s: still the same encounter
    r.show('c1', { r1: gone });
    await r.run(2100);
    r.show('c1', { r1: shown });
    await r.run(100);
    expect(r.counts).toEqual([{ id: 'c1', kind: null, at: r.now() }]);
    expect(r.engine.status().c1).toMatchObject({ matching: true, lastCount: r.now() });
  });

  it('keeps one cooldown per console', async () => {
    const r = rig();
    r.start(console_('c1'), console_('c2'));
    r.show('c1', { r1: gone });
    r.show('c2', { r1: gone });
    await r.run(100, 'c1', 'c2');
    r.show('c1', { r1: shown });
    r.show('c2', { r1: shown });
    await r.run(100, 'c1', 'c2');
    r.show('c1', { r1: gone });
    r.show('c2', { r1: gone });
    await r.run(2500, 'c1', 'c2');
    r.show('c2', { r1: shown }); // c2 is back 2.6 s after its count: within its 3 s cooldown
    await r.run(1000, 'c1', 'c2');
    expect(r.counts.map((c) => c.id)).toEqual(['c1', 'c2']);
    r.show('c1', { r1: shown }); // c1 is back 3.6 s after its count
    await r.run(100, 'c1', 'c2');
    expect(r.counts.map((c) => c.id)).toEqual(['c1', 'c2', 'c1']);
  });

  describe('hunt and tally regions', () => {
    const tallied = () => console_('c1', { regions: [region('hunt'), region('rattata', 19), region('spearow', 21)] });

    async function primed() {
      const r = rig({ step: 3 });
      r.start(tallied());
      r.show('c1', { hunt: gone, rattata: gone, spearow: gone });
      await r.run(100);
      return r;
    }

    it('counts only the tally when its region lights up 200 ms after the hunt’s, and the cooldown runs from that count', async () => {
      const r = await primed();
      r.show('c1', { hunt: shown, rattata: gone, spearow: gone });
      await r.run(200);
      r.show('c1', { hunt: shown, rattata: shown, spearow: gone });
      await r.run(100);
      const counted = r.now(); // 300 ms after the hunt region was first seen
      expect(r.counts).toEqual([{ id: 'c1', kind: 19, at: counted }]);
      expect(r.engine.undo('hunt-c1')).toEqual({ inputId: 'c1', huntId: 'hunt-c1', step: 1, formId: 19 });
      r.show('c1', { hunt: gone, rattata: gone, spearow: gone });
      await r.run(2800);
      r.show('c1', { hunt: gone, rattata: gone, spearow: shown });
      await r.run(100); // 3.1 s after the first sighting, 2.9 s after the tally count
      expect(r.counts).toHaveLength(1);
    });

    it('counts the hunt about 400 ms after its region alone lit up, the cooldown running from the first sighting', async () => {
      const r = await primed();
      r.show('c1', { hunt: shown, rattata: gone, spearow: gone });
      await r.run(100);
      const sighted = r.now();
      await r.run(300);
      expect(r.counts).toEqual([]);
      await r.run(100);
      expect(r.counts).toEqual([{ id: 'c1', kind: null, at: sighted + 400 }]);
      expect(r.engine.undo('hunt-c1')).toEqual({ inputId: 'c1', huntId: 'hunt-c1', step: 3, formId: null });
      r.show('c1', { hunt: gone, rattata: gone, spearow: gone });
      await r.run(2500); // 2.9 s after the sighting, 2.5 s after the count
      r.show('c1', { hunt: gone, rattata: shown, spearow: gone });
      await r.run(100); // 3 s after the sighting
      expect(r.counts.map((c) => c.kind)).toEqual([null, 19]);
    });

    it('counts only the tally with the smaller difference when two light up in one tick', async () => {
      const r = await primed();
      r.show('c1', { hunt: gone, rattata: near(0.05), spearow: near(0.02) });
      await r.run(100);
      expect(r.counts.map((c) => c.kind)).toEqual([21]);
    });
  });

  it('says every box is off, and looks at nothing, when no region is switched on', async () => {
    const r = rig();
    r.start(console_('c1', { regions: [region('r1', null, { enabled: false })] }));
    expect(r.engine.status().c1).toMatchObject({ problem: autoTexts.everyBoxOff, difference: null });
    expect(r.engine.watching('c1')).toBe(false);
    await r.run(500);
    expect(r.grabbed).toEqual([]);
    r.engine.setInputs([console_('c1')]);
    expect(r.engine.status().c1).toBeUndefined();
    expect(r.engine.watching('c1')).toBe(true);
  });

  it('shows a failed grab as the problem, keeps the detectors, and clears the problem at the next good tick', async () => {
    const r = rig();
    r.start(console_('c1'));
    r.show('c1', { r1: gone });
    await r.run(100);
    r.scene.set('c1', new Error("That window isn't open."));
    await r.run(100);
    expect(r.engine.status().c1.problem).toBe("no picture: That window isn't open.");
    r.scene.set('c1', null);
    await r.run(100);
    expect(r.engine.status().c1.problem).toBe('no picture: none');
    r.show('c1', { r1: shown });
    await r.run(100);
    expect(r.engine.status().c1.problem).toBeNull();
    expect(r.counts).toHaveLength(1); // the detectors were primed before the failures
  });

  it('drops what was grabbed under settings that changed meanwhile', async () => {
    const r = rig();
    r.start(console_('c1'));
    r.show('c1', { r1: gone });
    await r.run(100);
    let open!: () => void;
    r.holdGrabs(new Promise<void>((resolve) => (open = resolve)));
    r.show('c1', { r1: shown });
    const ticking = r.engine.tick('c1');
    r.engine.setInputs([
      console_('c1', {
        threshold: 0.2,
        regions: [region('r1', null, { name: 'renamed', box: { x: 0.1, y: 0, w: 0.5, h: 0.5 } })],
      }),
    ]);
    open();
    await ticking;
    r.holdGrabs(null);
    expect(r.counts).toEqual([]);
    await r.run(100);
    expect(r.counts).toEqual([]); // the new settings begin primed
  });

  it('does not count when the press answers nothing, and keeps the cooldown free', async () => {
    const r = rig();
    r.start(console_('c1'));
    r.show('c1', { r1: gone });
    await r.run(100);
    r.failPress(true);
    r.show('c1', { r1: shown });
    await r.run(100);
    expect(r.engine.canUndo('hunt-c1')).toBe(false);
    expect(r.engine.status().c1.lastCount).toBeNull();
  });
});

describe('holding, switching and undo', () => {
  const tallied = () => console_('c1', { regions: [region('hunt'), region('rattata', 19)] });

  async function pendingHunt() {
    const r = rig();
    r.start(tallied());
    r.show('c1', { hunt: gone, rattata: gone });
    await r.run(100);
    r.show('c1', { hunt: shown, rattata: gone });
    await r.run(100); // the hunt count waits for the tally region
    expect(r.counts).toEqual([]);
    return r;
  }

  it('makes a waiting hunt count when the console is held, and primes it again when released', async () => {
    const r = await pendingHunt();
    r.engine.hold('c1', true);
    expect(r.counts.map((c) => c.kind)).toEqual([null]);
    await r.run(3000);
    expect(r.grabbed).toHaveLength(2); // not looked at while held
    r.show('c1', { hunt: shown, rattata: gone });
    r.engine.hold('c1', false);
    await r.run(5000);
    expect(r.counts).toHaveLength(1);
  });

  it('makes a waiting hunt count when switched off, and primes every console when switched on', async () => {
    const r = await pendingHunt();
    r.engine.setEnabled(false);
    expect(r.counts).toHaveLength(1);
    expect(r.engine.watching('c1')).toBe(false);
    r.engine.setEnabled(true);
    await r.run(5000);
    expect(r.counts).toHaveLength(1);
  });

  it('makes a waiting hunt count when the watch changes, or when the console loses its watch', async () => {
    const r = await pendingHunt();
    r.engine.setInputs([
      console_('c1', { regions: [region('hunt'), region('rattata', 19, { box: { x: 0.5, y: 0.5, w: 0.2, h: 0.2 } })] }),
    ]);
    expect(r.counts).toHaveLength(1);

    const gone = await pendingHunt();
    gone.engine.setInputs([{ ...tallied(), auto: null }]);
    expect(gone.counts).toHaveLength(1);
    expect(gone.engine.status().c1).toBeUndefined();
  });

  it('settles a waiting hunt count when its wait runs out, though no picture came meanwhile', async () => {
    const r = await pendingHunt();
    r.scene.set('c1', new Error("That window isn't open."));
    await r.run(300);
    expect(r.counts).toEqual([]); // still waiting for the tally region
    await r.run(100);
    expect(r.counts.map((c) => c.kind)).toEqual([null]);
    r.show('c1', { hunt: shown, rattata: shown }); // the tally region at the next good picture takes nothing
    await r.run(500);
    expect(r.counts.map((c) => c.kind)).toEqual([null]);
  });

  it('gives a waiting hunt count to the hunt it was seen for, though the console moved to another hunt meanwhile', async () => {
    const moved = await pendingHunt();
    moved.engine.setInputs([{ ...tallied(), huntId: 'hunt-other' }]);
    expect(moved.pressedFor).toEqual(['hunt-c1']);

    const waited = await pendingHunt();
    await waited.run(400);
    expect(waited.pressedFor).toEqual(['hunt-c1']);
  });

  it('lets the grabber forget the pictures and readings of a console whose watch changed or went', () => {
    const forgotten: string[] = [];
    const grab: FrameGrab = Object.assign(async () => null, { forget: (id: string) => void forgotten.push(id) });
    const engine = new AutoCounter(
      grab,
      () => null,
      () => 0,
      false,
    );
    engine.setInputs([console_('c1'), console_('c2')]);
    forgotten.length = 0;
    engine.setInputs([console_('c1', { cooldownMs: 5000 }), console_('c2')]); // the rules only: the same watch
    expect(forgotten).toEqual([]);
    engine.setInputs([console_('c1', { source: 'window:6' }), console_('c2')]);
    engine.setInputs([console_('c1', { source: 'window:6' })]);
    expect(forgotten).toEqual(['c1', 'c2']);
  });

  it('tells the grabber every list of consoles, those without a watch too', () => {
    const heard: string[][] = [];
    const grab: FrameGrab = Object.assign(async () => null, {
      watching: (inputs: readonly Input[]) => void heard.push(inputs.map((i) => i.id)),
    });
    const engine = new AutoCounter(
      grab,
      () => null,
      () => 0,
      false,
    );
    engine.setInputs([console_('c1'), { ...console_('c2'), auto: null }]);
    engine.setInputs([]);
    expect(heard).toEqual([['c1', 'c2'], []]);
  });

  it('takes back the last count for 60 s, inclusive, and tells the screens when the minute is over', async () => {
    const r = rig({ step: 3 });
    r.start(console_('c1'));
    r.show('c1', { r1: gone });
    await r.run(100);
    r.show('c1', { r1: shown });
    await r.run(100);
    await r.at(60_000);
    expect(r.engine.canUndo('hunt-c1')).toBe(true);
    expect(r.engine.undo('hunt-c1')).toEqual({ inputId: 'c1', huntId: 'hunt-c1', step: 3, formId: null });
    expect(r.engine.undo('hunt-c1')).toBeNull();

    r.show('c1', { r1: gone });
    await r.run(2100);
    r.show('c1', { r1: shown });
    await r.run(100);
    expect(r.engine.canUndo('hunt-c1')).toBe(true);
    const before = r.changes();
    await r.at(60_001);
    expect(r.engine.canUndo('hunt-c1')).toBe(false);
    expect(r.changes()).toBeGreaterThan(before);
    expect(r.engine.undo('hunt-c1')).toBeNull();
  });
});

describe('the shiny watch', () => {
  const shinyBox = { box: { x: 0.5, y: 0, w: 0.3, h: 0.4 }, level: 'recommended' as const };

  /** One encounter: the region shows with the encounter’s colours in the shiny box, then goes. */
  async function encounter(r: ReturnType<typeof rig>, colour: Rgb) {
    r.show('c1', { r1: shown, shiny: solidGrid(colour) });
    await r.run(2500);
    r.show('c1', { r1: gone, shiny: solidGrid(blue) });
    await r.run(2500);
  }

  async function learned() {
    const r = rig();
    r.start(console_('c1', { shiny: shinyBox }));
    r.show('c1', { r1: gone });
    await r.run(100);
    for (let i = 1; i <= 5; i++) {
      await encounter(r, green);
      expect(r.engine.status().c1.shiny).toEqual({ learned: i, alerting: false, stopped: false });
    }
    return r;
  }

  it('learns five encounters, alerts on a different one and stops the console until answered', async () => {
    const r = await learned();
    r.show('c1', { r1: shown, shiny: solidGrid(purple) });
    await r.run(100);
    const seen = r.now();
    await r.run(2100);
    expect(r.alerts).toEqual([{ inputId: 'c1', huntId: 'hunt-c1', formId: null, distance: 1, at: seen + 1000 }]);
    expect(r.engine.status().c1.shiny).toEqual({ learned: 5, alerting: true, stopped: false });
    const looked = r.grabbed.length;
    r.show('c1', { r1: gone });
    await r.run(3000);
    r.show('c1', { r1: shown, shiny: solidGrid(purple) });
    await r.run(3000);
    expect(r.grabbed).toHaveLength(looked);
    expect(r.counts).toHaveLength(6);

    r.engine.answerShinyAlert('c1', false);
    expect(r.engine.status().c1.shiny).toEqual({ learned: 6, alerting: false, stopped: false });
    await r.run(3000); // primed again: the encounter on screen is not counted
    expect(r.counts).toHaveLength(6);
    r.show('c1', { r1: gone });
    await r.run(2500);
    await encounter(r, purple); // learned as normal now
    expect(r.counts).toHaveLength(7);
    expect(r.alerts).toHaveLength(1);
  });

  it('makes the hunt count that was waiting for a tally region when an alert rose once the alert is answered', async () => {
    const r = rig();
    r.start(console_('c1', { regions: [region('hunt'), region('rattata', 19)], shiny: shinyBox }));
    r.show('c1', { hunt: gone, rattata: gone });
    await r.run(100);
    for (let i = 1; i <= 5; i++) {
      r.show('c1', { hunt: shown, rattata: gone, shiny: solidGrid(green) });
      await r.run(2500); // the hunt is counted 400 ms after its region lit up, then its colours gathered
      r.show('c1', { hunt: gone, rattata: gone, shiny: solidGrid(blue) });
      await r.run(2500);
      expect(r.engine.status().c1.shiny!.learned).toBe(i);
    }
    r.show('c1', { hunt: shown, rattata: gone });
    await r.run(100);
    r.show('c1', { hunt: gone, rattata: gone });
    await r.run(800);
    expect(r.counts).toHaveLength(6);
    r.show('c1', { hunt: gone, rattata: gone, shiny: solidGrid(purple) }); // other colours, 600 ms after the count
    await r.run(2100);
    r.show('c1', { hunt: shown, rattata: gone, shiny: solidGrid(purple) }); // the next encounter begins as the alert rises
    await r.run(100);
    expect(r.alerts).toHaveLength(1);
    await r.run(1000);
    expect(r.counts).toHaveLength(6); // the console waits for the answer
    r.engine.answerShinyAlert('c1', false);
    expect(r.counts.map((c) => c.kind)).toEqual([null, null, null, null, null, null, null]);
  });

  it('stays stopped after a shiny until auto counting is switched off and on', async () => {
    const r = await learned();
    await encounter(r, purple);
    r.engine.answerShinyAlert('c1', true);
    expect(r.engine.status().c1.shiny).toEqual({ learned: 5, alerting: false, stopped: true });
    await encounter(r, green);
    expect(r.counts).toHaveLength(6);
    r.engine.setEnabled(false);
    r.engine.setEnabled(true);
    expect(r.engine.status().c1.shiny!.stopped).toBe(false);
    await r.run(100);
    await encounter(r, green);
    expect(r.counts).toHaveLength(7);
  });

  it('forgets what it learned when the shiny box moves, not when the matching rules change', async () => {
    const r = await learned();
    r.engine.setInputs([console_('c1', { shiny: shinyBox, cooldownMs: 2000 })]);
    expect(r.engine.status().c1?.shiny?.learned ?? 5).toBe(5);
    r.engine.setInputs([console_('c1', { shiny: { ...shinyBox, box: { x: 0, y: 0, w: 0.2, h: 0.2 } } })]);
    await r.run(100);
    expect(r.engine.status().c1.shiny!.learned).toBe(0);
  });

  it('waits up to 120 s for the summary picture after a gift, then gathers frames for 2 s', async () => {
    const gift: Phrase = { id: 'frlg-gift', kind: 'gift', template: '{word} received the {pokemon}' };
    const r = rig();
    const lines = (text: string): OcrLine[] => [{ text, box: { x: 0, y: 0.7, w: 0.6, h: 0.1 }, confidence: 1 }];
    const context: TextContext = { names: speciesIndex, game: null, route: () => ({ to: 'hunt' }) };
    r.engine.setTextContext(() => context);
    r.start(console_('c1', { regions: [], text: { phrase: gift, autoTrack: true }, shiny: shinyBox }));
    r.showText('c1', lines('What will RED do?'));
    await r.run(100);
    r.showText('c1', lines('RED received the BULBASAUR'));
    await r.run(100);
    r.showText('c1', lines('RED received the BULBASAUR'));
    await r.run(100); // a second reading agrees on the name
    expect(r.counts).toHaveLength(1);
    r.showText('c1', lines('BULBASAUR'));
    await r.run(100_000);
    r.showText('c1', lines('POKEMON INFO'), { shiny: solidGrid(green) });
    await r.run(1900);
    expect(r.engine.status().c1.shiny!.learned).toBe(0); // still gathering
    await r.run(300);
    expect(r.engine.status().c1.shiny!.learned).toBe(1);
  });

  it('takes five frames spread evenly over the gathering', () => {
    const frames = Array.from({ length: 21 }, (_, i) => new Float32Array([i]));
    expect(sampleOf(frames).map((f) => f[0])).toEqual([0, 5, 10, 15, 20]);
    expect(sampleOf(frames.slice(0, 3))).toHaveLength(3);
  });
});

describe('text counting', () => {
  const wildPhrase: Phrase = { id: 'frlg-wild', kind: 'wild', template: 'Wild {pokemon} appeared!' };
  // A phrase whose name ends the line, where a half-drawn text box can cut the name short.
  const namePhrase: Phrase = { id: 'taught-1234abcd', kind: 'wild', template: 'A wild {pokemon}!' };
  const line = (text: string): OcrLine[] => [{ text, box: { x: 0.03, y: 0.73, w: 0.6, h: 0.1 }, confidence: 1 }];
  // A Pidgey (16) hunt that tallies Spearow (21).
  const hunt = { formId: 16, tallies: [21] };

  function textRig(
    autoTrack = true,
    tracked: (formId: number) => Promise<boolean> = async () => true,
    phrase = namePhrase,
  ) {
    const r = rig();
    const context: TextContext = {
      names: speciesIndex,
      game: null,
      route: (id) => routeSpecies(id, hunt, speciesTable, autoTrack),
    };
    r.engine.setTextContext(() => context);
    const tracks: number[] = [];
    r.engine.onTrack(async (id, formId) => {
      tracks.push(formId);
      return (await tracked(formId)) ? { huntId: `hunt-${id}`, formId } : null;
    });
    r.start(console_('c1', { regions: [], text: { phrase, autoTrack } }));
    return { r, tracks };
  }

  /** Shows a text on screen as `readings` separate readings, 300 ms apart. */
  async function read(r: ReturnType<typeof rig>, text: string, readings = 2) {
    for (let i = 0; i < readings; i++) {
      r.showText('c1', line(text));
      await r.run(300);
    }
  }

  it('waits for the first reading and for the hunt', async () => {
    const { r } = textRig();
    r.showText('c1', null);
    await r.run(100);
    expect(r.engine.status().c1.problem).toBe(autoTexts.gettingReady);
    r.engine.setTextContext(() => null);
    r.showText('c1', line('A wild PIDGEY!'));
    await r.run(100);
    expect(r.engine.status().c1.problem).toBe(autoTexts.gettingReady);
  });

  it('counts a name at the end of the line only once two readings agree on it', async () => {
    const { r } = textRig();
    await read(r, 'Nothing yet', 1);
    r.showText('c1', line('A wild PIDGEY!'));
    await r.run(500); // the same reading, over and over
    expect(r.counts).toEqual([]);
    await read(r, 'A wild RATTATA!', 1); // a different name: no agreement
    expect(r.counts).toEqual([]);
    await read(r, 'A wild PIDGEY!', 1);
    expect(r.counts).toEqual([]);
    await read(r, 'A wild PIDGEY!', 1);
    expect(r.counts.map((c) => c.kind)).toEqual([null]);
    expect(r.engine.status().c1).toMatchObject({ difference: 0, matching: true, read: { speciesId: 16, note: null } });
  });

  it('does not count a phrase already on screen when switched on, though its name was read only once', async () => {
    const { r } = textRig();
    await read(r, 'A wild PIDGEY!', 5);
    expect(r.counts).toEqual([]);
    await read(r, 'Nothing', 8);
    await read(r, 'A wild PIDGEY!', 3);
    expect(r.counts).toHaveLength(1);
  });

  it('counts a tallied species for its tally, at the first reading when the name does not end the line', async () => {
    const { r } = textRig(true, async () => true, wildPhrase);
    await read(r, 'Nothing', 1);
    await read(r, 'Wild SPEAROW appeared!', 1);
    expect(r.counts.map((c) => c.kind)).toEqual([21]);
  });

  it('starts tracking a new species without waiting, and makes the count undoable once tracked', async () => {
    let answer!: (ok: boolean) => void;
    const { r, tracks } = textRig(true, () => new Promise((resolve) => (answer = resolve)));
    await read(r, 'Nothing', 1);
    await read(r, 'A wild RATTATA!');
    const counted = r.engine.status().c1.lastCount;
    expect(counted).not.toBeNull();
    expect(tracks).toEqual([19]);
    expect(r.engine.canUndo('hunt-c1')).toBe(false);
    answer(true);
    await settle();
    expect(r.engine.undo('hunt-c1')).toEqual({ inputId: 'c1', huntId: 'hunt-c1', step: 1, formId: 19 });
  });

  it('counts a gift once, and again only after the game’s reset phrase was on screen', async () => {
    const r = rig();
    const frlg = speciesTable.games.get('firered-leafgreen')!;
    const giftPhrase = frlg.phrases.find((p) => p.kind === 'gift')!;
    r.engine.setTextContext(() => ({ names: speciesIndex, game: frlg, route: () => ({ to: 'hunt' }) }));
    r.start(console_('c1', { regions: [], text: { phrase: giftPhrase, autoTrack: true } }));
    await read(r, 'Nothing', 1);
    await read(r, 'RED received the BULBASAUR');
    expect(r.counts).toHaveLength(1);
    await read(r, 'Nothing', 8);
    await read(r, 'RED received the BULBASAUR', 3);
    expect(r.counts).toHaveLength(1);
    await read(r, 'PRESS START', 2);
    await read(r, 'Nothing', 8);
    await read(r, 'RED received the BULBASAUR');
    expect(r.counts).toHaveLength(2);
  });

  it('says so when tracking a new species failed, or when it is not tracked', async () => {
    const failing = textRig(true, async () => false).r;
    await read(failing, 'Nothing', 1);
    await read(failing, 'A wild RATTATA!');
    await settle();
    expect(failing.engine.status().c1.read).toEqual({ speciesId: 19, note: 'failed' });
    expect(failing.engine.canUndo('hunt-c1')).toBe(false);

    const off = textRig(false).r;
    await read(off, 'Nothing', 1);
    await read(off, 'A wild RATTATA!');
    expect(off.engine.status().c1.read).toEqual({ speciesId: 19, note: 'not-tracked' });
    expect(off.counts).toEqual([]);
  });
});

describe('the loop', () => {
  it('keeps every console on the clock’s 100 ms beat from its second tick, so consoles of one source tick together', async () => {
    const r = rig({ loop: true });
    r.show('c1', { r1: gone });
    await r.at(37); // switched on 37 ms past a beat
    r.start(console_('c1'));
    await settle();
    for (let i = 0; i < 3; i++) {
      await r.at(r.timers.waits.at(-1)!);
      await settle();
    }
    expect(r.timers.waits).toEqual([63, 100, 100, 100]);
    expect(r.now() % 100).toBe(0);

    // A tick that runs past the beat: the next one starts on the following 10 ms step.
    let release!: () => void;
    r.holdGrabs(new Promise<void>((resolve) => (release = resolve)));
    await r.at(100);
    await settle();
    await r.at(97);
    release();
    await settle();
    expect(r.timers.waits.at(-1)).toBe(13);
  });

  it('wakes the consoles due on one beat with one wait, and ticks them all in that one pass', async () => {
    const r = rig({ loop: true });
    for (const id of ['c1', 'c2', 'c3']) r.show(id, { r1: gone });
    r.start(console_('c1'), console_('c2'), console_('c3'));
    await settle();
    for (let i = 0; i < 3; i++) {
      await r.at(r.timers.waits.at(-1)!);
      await settle();
    }
    expect(r.timers.waits).toEqual([100, 100, 100, 100]);
    expect(r.grabbed).toEqual(['c1', 'c2', 'c3', 'c1', 'c2', 'c3', 'c1', 'c2', 'c3', 'c1', 'c2', 'c3']);
  });

  it('warms the recogniser when a console that reads the screen is set up and when its loop starts', () => {
    const warmed: string[] = [];
    const grab: FrameGrab = Object.assign(async () => null, { warm: (input: Input) => void warmed.push(input.id) });
    const engine = new AutoCounter(
      grab,
      () => null,
      () => 0,
      true,
      undefined,
      fakeScheduler().scheduler,
    );
    const text = {
      phrase: { id: 'frlg-wild', kind: 'wild' as const, template: 'Wild {pokemon} appeared!' },
      autoTrack: true,
    };
    engine.setInputs([console_('c1'), console_('c2', { regions: [], text })]);
    expect(warmed).toEqual(['c2']);
    engine.setInputs([console_('c1'), console_('c2', { regions: [], text })]); // nothing changed
    expect(warmed).toEqual(['c2']);
    engine.setEnabled(true);
    expect(warmed).toEqual(['c2', 'c2']);
  });

  it('runs one loop per console, 100 ms apart, slowing to 2 s after five ticks with a problem', async () => {
    const r = rig({ loop: true });
    r.scene.set('c1', new Error('gone'));
    r.start(console_('c1'));
    r.engine.setEnabled(false);
    r.engine.setEnabled(true); // the loop still waiting out its period goes on; no second one
    await settle();
    for (let i = 0; i < 6; i++) {
      await r.at(r.timers.waits.at(-1)!);
      await settle();
    }
    expect(r.timers.waits).toEqual([100, 100, 100, 100, 2000, 2000, 2000]);
    expect(r.grabbed).toHaveLength(7);
    r.show('c1', { r1: gone });
    await r.at(2000);
    await settle();
    expect(r.timers.waits.at(-1)).toBe(100);
    r.engine.setEnabled(false);
    await r.at(100);
    await settle();
    expect(r.grabbed).toHaveLength(8);
  });

  it('keeps one loop for a console whose watch goes and comes back while its loop waits', async () => {
    const r = rig({ loop: true });
    r.show('c1', { r1: gone });
    r.start(console_('c1'));
    await settle();
    r.engine.setInputs([]);
    r.engine.setInputs([console_('c1')]);
    await settle();
    const before = r.grabbed.length;
    for (let i = 1; i <= 5; i++) {
      await r.at(100);
      await settle();
      expect(r.grabbed).toHaveLength(before + i);
    }
  });
});
