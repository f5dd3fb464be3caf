import { describe, expect, it } from 'vitest';
import { addPending, emptyPending } from '../cloud/pendingChanges';
import {
  countStep,
  formatDuration,
  newHuntTimer,
  shownSeconds,
  takeWholeSeconds,
  tallyStep,
  tickTimer,
} from './counting';

describe('step rules', () => {
  it('never takes a count or a tally below zero', () => {
    const pending = addPending(emptyPending(), 'h', { count: -1 });
    expect(countStep(4, pending, 'h', -1, 5)).toBe(-3);
    expect(countStep(1, pending, 'h', -1, 5)).toBe(-0);
    expect(countStep(0, emptyPending(), 'h', 1, 5)).toBe(5);
    expect(tallyStep(0, emptyPending(), 'h', 7, -1)).toBe(0);
    expect(tallyStep(2, emptyPending(), 'h', 7, -1)).toBe(-1);
    expect(tallyStep(0, emptyPending(), 'h', 7, 1)).toBe(1);
  });
});

describe('the hunt timer', () => {
  const t0 = 1_700_000_000_000;

  it('adds gaps up to 90 s and keeps the fraction when whole seconds are taken', () => {
    let timer = { ...newHuntTimer('h', t0), unsaved: 59.7 };
    timer = tickTimer(timer, t0 + 1000);
    const taken = takeWholeSeconds(timer);
    expect(taken.seconds).toBe(60);
    expect(taken.timer.unsaved).toBeCloseTo(0.7, 9);

    // The machine slept: that gap adds nothing, the next second does.
    let slept = tickTimer(newHuntTimer('h', t0), t0 + 95_000);
    expect(slept.unsaved).toBe(0);
    slept = tickTimer(slept, t0 + 96_000);
    expect(slept.unsaved).toBe(1);
    expect(tickTimer(newHuntTimer('h', t0), t0 - 500).unsaved).toBe(0);
  });

  it('shows the whole seconds of the running timer only on its own hunt', () => {
    const timer = { ...newHuntTimer('h', t0), unsaved: 2.9 };
    expect(shownSeconds(100, timer, 'h', 5)).toBe(107);
    expect(shownSeconds(100, timer, 'other', 5)).toBe(105);
    expect(shownSeconds(100, null, 'h', 0)).toBe(100);
  });

  it('formats durations', () => {
    const cases: [number, string][] = [
      [59, '0:59'],
      [3599, '59:59'],
      [3600, '1:00:00'],
      [-5, '0:00'],
      [59.9, '0:59'],
      [36_061, '10:01:01'],
    ];
    for (const [seconds, text] of cases) expect(formatDuration(seconds)).toBe(text);
  });
});
