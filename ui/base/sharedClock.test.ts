import { afterEach, describe, expect, it, vi } from 'vitest';
import { createClock, wakeLateMs } from './sharedClock';

const listenMock = vi.hoisted(() => vi.fn());
vi.mock('../shell/event', () => ({ listen: listenMock }));

// Injected time, ticks and one-shot timers. Timers fire only when the test says so.
function rig() {
  let time = 1_000_000;
  let tick: () => void = () => {};
  const timers: { fn: () => void; ms: number; stopped: boolean; fired: boolean }[] = [];
  const clock = createClock({
    now: () => time,
    subscribe: (onTick) => {
      tick = onTick;
    },
    startTimer: (fn, ms) => {
      const timer = { fn, ms, stopped: false, fired: false };
      timers.push(timer);
      return () => {
        timer.stopped = true;
      };
    },
  });
  return {
    clock,
    timers,
    get time() {
      return time;
    },
    set time(t: number) {
      time = t;
    },
    tick: () => tick(),
    /** Moves time on by `ms` in ticks of `step`, as the shell's clock event does. */
    ticksFor(ms: number, step = 100) {
      for (let t = step; t <= ms; t += step) {
        time += step;
        tick();
      }
    },
    fire(i: number) {
      const timer = timers[i];
      timer.fired = true;
      timer.fn();
    },
  };
}

describe('sharedClock waits', () => {
  it('never runs a wait inside after, even with 0 ms; the next tick runs it once and stops its timer', () => {
    const r = rig();
    const fn = vi.fn();
    r.clock.after(0, fn);
    expect(fn).not.toHaveBeenCalled();
    r.tick();
    expect(fn).toHaveBeenCalledTimes(1);
    expect(r.timers[0].stopped).toBe(true);
    r.fire(0);
    r.tick();
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it('runs a wait by its own timer when that comes first, and a later tick does not run it again', () => {
    const r = rig();
    const fn = vi.fn();
    r.clock.after(500, fn);
    r.fire(0);
    expect(fn).toHaveBeenCalledTimes(1);
    r.time += 1000;
    r.tick();
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it('never runs a cancelled wait, and cancelling twice or after the run does nothing', () => {
    const r = rig();
    const fn = vi.fn();
    const cancel = r.clock.after(300, fn);
    cancel();
    expect(r.timers[0].stopped).toBe(true);
    r.ticksFor(500);
    r.fire(0);
    cancel();
    expect(fn).not.toHaveBeenCalled();

    const ran = vi.fn();
    const late = r.clock.after(100, ran);
    r.ticksFor(100);
    late();
    expect(ran).toHaveBeenCalledTimes(1);
  });

  it('with the page timers held back, runs waits on ticks within 100 ms of their due time', () => {
    const r = rig();
    const start = r.time;
    const ranAt: number[] = [];
    for (const ms of [50, 1200, 2000, 2950]) r.clock.after(ms, () => ranAt.push(r.time - start));
    r.ticksFor(3100);
    expect(ranAt).toEqual([100, 1200, 2000, 3000]);
  });

  it('runs every pending wait at the next tick after a forward jump; after a backward jump only timers run them', () => {
    const forward = rig();
    const a = vi.fn();
    const b = vi.fn();
    forward.clock.after(60_000, a);
    forward.clock.after(3_600_000, b);
    forward.time += 4_000_000;
    forward.tick();
    expect(a).toHaveBeenCalled();
    expect(b).toHaveBeenCalled();

    const back = rig();
    const c = vi.fn();
    back.clock.after(1000, c);
    back.time -= 60_000;
    back.ticksFor(5000);
    expect(c).not.toHaveBeenCalled();
    back.fire(0);
    expect(c).toHaveBeenCalledTimes(1);
  });

  it('leaves waits made during a pass to the next pass, and skips waits cancelled before their turn', () => {
    const r = rig();
    const order: string[] = [];
    let cancelSecond = () => {};
    r.clock.after(100, () => {
      order.push('first');
      cancelSecond();
      r.clock.after(0, () => order.push('made in pass'));
    });
    cancelSecond = r.clock.after(100, () => order.push('second'));
    r.clock.after(100, () => order.push('third'));
    r.ticksFor(100);
    expect(order).toEqual(['first', 'third']);
    r.tick();
    expect(order).toEqual(['first', 'third', 'made in pass']);
  });

  it('ends a pass at a throwing wait; the rest of the due waits run at the next tick', () => {
    const r = rig();
    const later = vi.fn();
    r.clock.after(100, () => {
      throw new Error('boom');
    });
    r.clock.after(100, later);
    r.time += 100;
    expect(() => r.tick()).toThrow('boom');
    expect(later).not.toHaveBeenCalled();
    r.tick();
    expect(later).toHaveBeenCalledTimes(1);
  });

  it('wait resolves when its wait runs', async () => {
    const r = rig();
    let done = false;
    const p = r.clock.wait(250).then(() => (done = true));
    r.ticksFor(200);
    await Promise.resolve();
    expect(done).toBe(false);
    r.ticksFor(100);
    await p;
    expect(done).toBe(true);
  });
});

describe('sharedClock repeats', () => {
  it('starts a run every period although each run takes three periods to finish', async () => {
    const r = rig();
    const starts: number[] = [];
    const start = r.time;
    r.clock.every(1000, async () => {
      starts.push(r.time - start);
      await new Promise(() => {}); // never finishes
    });
    r.ticksFor(5000);
    expect(starts).toEqual([1000, 2000, 3000, 4000, 5000]);
  });

  it('keeps repeating after a run throws or rejects', async () => {
    const r = rig();
    let runs = 0;
    r.clock.every(100, () => {
      runs++;
      if (runs === 1) throw new Error('sync failure');
      return Promise.reject(new Error('async failure'));
    });
    r.time += 100;
    expect(() => r.tick()).toThrow('sync failure');
    r.ticksFor(300);
    expect(runs).toBe(4);
  });

  it('stops from outside and from inside a run', () => {
    const r = rig();
    const outside = vi.fn();
    const stop = r.clock.every(100, outside);
    r.ticksFor(200);
    stop();
    r.ticksFor(500);
    expect(outside).toHaveBeenCalledTimes(2);

    let runs = 0;
    const stopSelf: () => void = r.clock.every(100, () => {
      runs++;
      stopSelf();
    });
    r.ticksFor(500);
    expect(runs).toBe(1);
  });
});

describe('sharedClock tick source', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    listenMock.mockReset();
  });

  it('outside the shell listens to nothing and runs on page timers alone', async () => {
    vi.useFakeTimers();
    try {
      const clock = createClock();
      const fn = vi.fn();
      clock.after(1000, fn);
      await vi.advanceTimersByTimeAsync(999);
      expect(fn).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(fn).toHaveBeenCalledTimes(1);
      expect(listenMock).not.toHaveBeenCalled();
    } finally {
      vi.useRealTimers();
    }
  });

  it('inside the shell runs due waits on each `clock` event, and a failed subscription is ignored', () => {
    vi.stubGlobal('window', { __VELMORA_EVENT__: () => {} });
    let onClock: (e: { event: string; payload: null }) => void = () => {};
    listenMock.mockImplementation(async (_name: string, cb: typeof onClock) => {
      onClock = cb;
      return () => {};
    });
    let time = 0;
    const clock = createClock({ now: () => time, startTimer: () => () => {} });
    expect(listenMock).toHaveBeenCalledWith('clock', expect.any(Function));
    const fn = vi.fn();
    clock.after(100, fn);
    time = 100;
    onClock({ event: 'clock', payload: null });
    expect(fn).toHaveBeenCalledTimes(1);

    listenMock.mockImplementation(() => Promise.reject('no such event service'));
    expect(() => createClock()).not.toThrow();
  });
});

describe('sharedClock wakes', () => {
  // A tick asked for from the page extension: the last one asked for is the one that comes. The
  // page timers fire only when the test says so.
  function wakeRig() {
    let time = 1_000_000;
    const asked: { at: number; ms: number; onTick: () => void }[] = [];
    const timers: { fn: () => void; stopped: boolean }[] = [];
    const clock = createClock({
      now: () => time,
      subscribe: () => {},
      startTimer: (fn) => {
        const timer = { fn, stopped: false };
        timers.push(timer);
        return () => void (timer.stopped = true);
      },
      wake: (ms, onTick) => asked.push({ at: time, ms, onTick }),
    });
    return {
      clock,
      asked,
      timers,
      /** Sets the wall clock on (or back) by `ms`, as a jump or a sleep does: no wake comes by itself. */
      jump(ms: number) {
        time += ms;
      },
      /** Moves time on and gives the tick asked for last, when it is due by then. */
      until(t: number) {
        time = t;
        const last = asked[asked.length - 1];
        if (last && last.at + last.ms <= time) last.onTick();
      },
    };
  }
  const late = (ms: number) => ms + wakeLateMs;

  it('asks for one tick a little after the earliest wait is due, and none while nothing is waiting', () => {
    const r = wakeRig();
    expect(r.asked).toEqual([]);
    const last = vi.fn();
    const first = vi.fn();
    r.clock.after(500, last);
    r.clock.after(200, first);
    r.clock.after(300, () => {});
    expect(r.asked.map((a) => a.ms)).toEqual([late(500), late(200)]); // a later wait asks for nothing more
    r.until(1_000_200 + wakeLateMs);
    expect(first).toHaveBeenCalledTimes(1);
    expect(last).not.toHaveBeenCalled();
    expect(r.asked.map((a) => a.ms)).toEqual([late(500), late(200), late(80)]); // then for the next one
    r.until(1_000_300 + wakeLateMs);
    r.until(1_000_500 + wakeLateMs);
    expect(last).toHaveBeenCalledTimes(1);
    expect(r.asked.map((a) => a.ms).slice(3)).toEqual([late(180)]);
    r.until(1_010_000);
    expect(r.asked).toHaveLength(4); // nothing waits: no tick
  });

  it('wakes the page once for a wait its own timer runs: the tick asked for it goes to the next wait', () => {
    const r = wakeRig();
    const fn = vi.fn();
    r.clock.after(100, fn);
    r.clock.after(100, () => {});
    r.clock.after(250, () => {});
    r.jump(101);
    r.timers[0].fn(); // on time: the tick stays for the other wait due then
    expect(fn).toHaveBeenCalledTimes(1);
    expect(r.asked).toHaveLength(1);
    r.timers[1].fn();
    expect(r.asked.map((a) => a.ms)).toEqual([late(100), late(149)]);
    r.timers[2].fn();
    expect(r.asked.at(-1)!.ms).toBe(Infinity);
  });

  it('moves the tick on when the wait it was asked for is cancelled, and keeps a repeat going', () => {
    const r = wakeRig();
    const cancel = r.clock.after(100, () => {});
    r.clock.after(400, () => {});
    cancel();
    expect(r.asked.map((a) => a.ms)).toEqual([late(100), late(400)]);
    const runs = vi.fn();
    r.clock.every(1000, runs);
    // The wait of 400 ms first, then the repeat's five runs, each woken by the tick asked for it.
    for (let t = 0; t <= 5; t++) r.until(r.asked.at(-1)!.at + r.asked.at(-1)!.ms);
    expect(runs).toHaveBeenCalledTimes(5);
  });

  it('runs every pending wait when the wake comes at once after a forward jump or a resume, and asks for the next anew', () => {
    // The page extension calls the wake asked for at once when the wall clock jumps or the
    // machine resumes, whatever delay it was asked for.
    const r = wakeRig();
    const ran: string[] = [];
    r.clock.after(60_000, () => ran.push('update check'));
    r.clock.after(1_200, () => ran.push('queue flush'));
    r.clock.every(1000, () => ran.push('timer'));
    r.jump(3_600_000); // an hour asleep, or the clock set an hour on
    r.asked.at(-1)!.onTick();
    expect(ran.sort()).toEqual(['queue flush', 'timer', 'update check']);
    // The repeat armed its next run during the pass: the next wake is for it, a second on.
    expect(r.asked.at(-1)).toMatchObject({ at: 1_000_000 + 3_600_000, ms: late(1000) });

    // A backward jump: the wake comes at once too, but nothing is due; it is asked for again.
    const back = wakeRig();
    const fn = vi.fn();
    back.clock.after(1000, fn);
    back.jump(-60_000);
    back.asked[0].onTick();
    expect(fn).not.toHaveBeenCalled();
    expect(back.asked.at(-1)).toMatchObject({ ms: late(61_000) });
  });
});
