import { describe, expect, it } from 'vitest';
import { startFocusPoll, type FocusSource } from './focusPoll';
import { fakeClock, settle } from './testSupport';

function rig(initialFocus: boolean | 'fails', taskTakesMs = 0) {
  const t = fakeClock(0);
  const runs: number[] = [];
  let focusListener: (focused: boolean) => void = () => {};
  let answerInitial: () => void = () => {};
  let watching = true;
  const source: FocusSource = {
    initial: () =>
      new Promise((resolve, reject) => {
        answerInitial = () => (initialFocus === 'fails' ? reject('no window') : resolve(initialFocus));
      }),
    watch: (listener) => {
      focusListener = listener;
      return () => (watching = false);
    },
  };
  const task = async () => {
    runs.push(t.now());
    if (taskTakesMs > 0) await t.clock.wait(taskTakesMs);
    if (runs.length === 2) throw new Error('a failed reload');
  };
  const stop = startFocusPoll(task, source, t.clock);
  return {
    runs,
    stop,
    advance: t.advance,
    answerInitial: async () => {
      answerInitial();
      await settle();
    },
    focus: async (focused: boolean) => {
      focusListener(focused);
      await settle();
    },
    watching: () => watching,
  };
}

describe('startFocusPoll', () => {
  it('without focus at start: the 2 s wait becomes 10 s, then a run 10 s after each ends; focus runs it at once', async () => {
    const r = rig(false);
    await r.advance(500);
    await r.answerInitial();
    await r.advance(9900);
    expect(r.runs).toEqual([]);
    await r.advance(100);
    expect(r.runs).toEqual([10500]);
    await r.advance(10000);
    expect(r.runs).toEqual([10500, 20500]);
    await r.advance(3000);
    await r.focus(true);
    expect(r.runs).toEqual([10500, 20500, 23500]);
    await r.advance(2000);
    expect(r.runs.at(-1)).toBe(25500);
  });

  it('with focus runs every 2 s; losing focus stretches the wait to 10 s; a failed run does not stop it', async () => {
    const r = rig(true);
    await r.answerInitial();
    await r.advance(4000);
    expect(r.runs).toEqual([2000, 4000]);
    await r.focus(false);
    await r.advance(9900);
    expect(r.runs).toEqual([2000, 4000]);
    await r.advance(100);
    expect(r.runs).toEqual([2000, 4000, 14000]);
  });

  it('never runs twice at once, and counts each wait from the end of the run', async () => {
    const r = rig(true, 5000);
    await r.answerInitial();
    await r.advance(2000);
    await r.focus(false);
    await r.focus(true); // focus regained during a run: nothing extra
    await r.advance(5000);
    expect(r.runs).toEqual([2000]);
    await r.advance(2000);
    expect(r.runs).toEqual([2000, 9000]);
  });

  it('ignores a failing focus query, and stops for good', async () => {
    const r = rig('fails');
    await r.answerInitial();
    await r.advance(2000);
    expect(r.runs).toEqual([2000]);
    r.stop();
    expect(r.watching()).toBe(false);
    await r.advance(20000);
    await r.focus(true);
    expect(r.runs).toEqual([2000]);
  });
});
