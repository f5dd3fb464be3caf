import { describe, expect, it, vi } from 'vitest';
import { LineRecorder } from './learnRecorder';
import type { OcrLine } from '../text/textMatch';

const lineOf = (text: string): OcrLine => ({ text, box: { x: 0.03, y: 0.73, w: 0.6, h: 0.1 }, confidence: 0.9 });

/** A recorder on a hand-moved clock whose readings answer `screen()` (or throw what it throws). */
function rig(screen: () => OcrLine[] = () => [], options: { loop?: boolean; readMs?: number } = {}) {
  let time = 100_000;
  const waits: { ms: number; resolve: () => void }[] = [];
  const read = vi.fn(async () => {
    time += options.readMs ?? 0;
    return screen();
  });
  const recorder = new LineRecorder({
    read,
    clock: () => time,
    loop: options.loop ?? false,
    wait: (ms) => new Promise<void>((resolve) => waits.push({ ms, resolve })),
  });
  const changes = vi.fn();
  recorder.onChange(changes);
  return {
    recorder,
    read,
    waits,
    changes,
    get time() {
      return time;
    },
    set time(t: number) {
      time = t;
    },
  };
}

const settle = () => new Promise<void>((resolve) => setImmediate(resolve));

describe('LineRecorder', () => {
  it('refuses a mark within 2 s of the previous one and tells its listeners of each mark taken', () => {
    const r = rig();
    expect(r.recorder.mark()).toBe(true);
    r.time += 1999;
    expect(r.recorder.mark()).toBe(false);
    r.time += 1;
    expect(r.recorder.mark()).toBe(true);
    expect(r.recorder.marks).toBe(2);
    expect(r.recorder.marked).toEqual([100_000, 102_000]);
    expect(r.changes).toHaveBeenCalledTimes(2);
  });

  it('reads only while running, keeping each reading with the time it finished', async () => {
    const r = rig(() => [lineOf('Wild PIDGEY appeared!')], { readMs: 120 });
    await r.recorder.readOnce();
    expect(r.read).not.toHaveBeenCalled();
    r.recorder.start();
    await r.recorder.readOnce();
    expect(r.recorder.frames).toEqual([{ at: 100_120, lines: [lineOf('Wild PIDGEY appeared!')] }]);
  });

  it("shows a reading problem, passing on the screen reader's own words, and clears it on the next good reading", async () => {
    let failure: unknown = null;
    const r = rig(() => {
      if (failure) throw failure;
      return [];
    });
    r.recorder.start();
    failure = new Error('Reading the screen failed: no engine');
    await r.recorder.readOnce();
    expect(r.recorder.problem).toBe('Reading the screen failed: no engine');
    failure = new Error('window gone');
    await r.recorder.readOnce();
    await r.recorder.readOnce();
    expect(r.recorder.problem).toBe("Can't read the screen right now. Is the source showing?");
    failure = 'not an error at all';
    await r.recorder.readOnce();
    expect(r.recorder.frames).toEqual([]);
    failure = null;
    await r.recorder.readOnce();
    expect(r.recorder.problem).toBeNull();
    // Told on each change of the problem only: set, changed, cleared.
    expect(r.changes).toHaveBeenCalledTimes(3);
  });

  it('keeps readings for a minute, and those near a mark for the whole flow', async () => {
    const r = rig();
    r.recorder.start();
    const readAt = async (t: number) => {
      r.time = t;
      await r.recorder.readOnce();
    };
    await readAt(0);
    await readAt(10_000);
    r.time = 20_000;
    r.recorder.mark();
    await readAt(24_000);
    await readAt(25_000);
    await readAt(26_000);
    await readAt(60_000);
    expect(r.recorder.frames.map((f) => f.at)).toEqual([0, 10_000, 24_000, 25_000, 26_000, 60_000]);
    await readAt(86_001);
    // 10 s before and 5 s after the mark are kept, edges included.
    expect(r.recorder.frames.map((f) => f.at)).toEqual([10_000, 24_000, 25_000, 60_000, 86_001]);
  });

  it('loops four times a second, resting 250 ms less the reading time but at least 10 ms', async () => {
    let readMs = 100;
    const r = rig(() => [], { loop: true });
    r.read.mockImplementation(async () => {
      r.time += readMs;
      return [];
    });
    r.recorder.start();
    await settle();
    expect(r.read).toHaveBeenCalledTimes(1);
    expect(r.waits.map((w) => w.ms)).toEqual([150]);
    readMs = 400;
    r.waits[0].resolve();
    await settle();
    expect(r.waits.map((w) => w.ms)).toEqual([150, 10]);

    // Stopped and started again while resting: the one loop carries on, no second one starts.
    r.recorder.stop();
    r.recorder.start();
    r.waits[1].resolve();
    await settle();
    expect(r.read).toHaveBeenCalledTimes(3);
    expect(r.waits).toHaveLength(3);

    r.recorder.stop();
    r.waits[2].resolve();
    await settle();
    expect(r.read).toHaveBeenCalledTimes(3);
    expect(r.waits).toHaveLength(3);
  });

  it('learns from what it recorded', async () => {
    let shown: OcrLine[] = [];
    const r = rig(() => shown);
    r.recorder.start();
    expect(r.recorder.result()).toEqual([]);
    const start = r.time;
    for (let t = 0; t <= 40_000; t += 250) {
      r.time = start + t;
      const sinceCount = t % 15_000;
      shown = sinceCount >= 7000 && sinceCount < 9000 ? [lineOf('Wild PIDGEY appeared!')] : [];
      await r.recorder.readOnce();
      if (sinceCount === 9500) r.recorder.mark();
    }
    expect(r.recorder.marks).toBe(3);
    expect(r.recorder.result()).toEqual([{ template: 'WILD {pokemon} APPEARED', speciesIds: [16, 16, 16] }]);
  });
});
