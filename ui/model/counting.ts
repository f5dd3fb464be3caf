// The step rules of counting and the hunt timer's arithmetic. A count is a delta added to the
// count queue and shown at once as the saved value with the pending deltas added.
import type { PendingChanges } from '../cloud/pendingChanges';
import { shownCount, shownTally } from './huntRecords';

export type Direction = 1 | -1;
export type CountSource = 'hand' | 'auto';

/** What a console count counted. */
export interface PressResult {
  huntId: string;
  step: number;
}

/** The delta of one count: +step up; down, never more than the shown count. */
export function countStep(
  saved: number,
  pending: PendingChanges,
  huntId: string,
  direction: Direction,
  step: number,
): number {
  if (direction === 1) return step;
  return -Math.min(step, shownCount(saved, pending, huntId));
}

/** A tally moves by one; down only while its shown count is above 0. */
export function tallyStep(
  saved: number,
  pending: PendingChanges,
  huntId: string,
  formId: number,
  direction: Direction,
): number {
  if (direction === 1) return 1;
  return shownTally(saved, pending, huntId, formId) > 0 ? -1 : 0;
}

export interface HuntTimer {
  huntId: string;
  startedAt: number;
  lastTick: number;
  /** Seconds timed and not yet handed to the count queue; a fraction. */
  unsaved: number;
}

/** How often the running timer ticks. */
export const timerTickMs = 1000;
/** A longer gap between ticks (sleep, a suspended page) adds nothing. */
export const longestTickGapS = 90;
/** Whole seconds go to the count queue once this many are unsaved. */
export const timerFlushS = 60;

export function newHuntTimer(huntId: string, now: number): HuntTimer {
  return { huntId, startedAt: now, lastTick: now, unsaved: 0 };
}

export function tickTimer(timer: HuntTimer, now: number): HuntTimer {
  const gap = (now - timer.lastTick) / 1000;
  const unsaved = gap > 0 && gap <= longestTickGapS ? timer.unsaved + gap : timer.unsaved;
  return { ...timer, lastTick: now, unsaved };
}

/** The timer's whole unsaved seconds, and the timer keeping only the fraction. */
export function takeWholeSeconds(timer: HuntTimer): { timer: HuntTimer; seconds: number } {
  const seconds = Math.floor(timer.unsaved);
  return { timer: { ...timer, unsaved: timer.unsaved - seconds }, seconds };
}

/** Seconds hunted as shown: saved, plus queued, plus the timer's whole unsaved seconds on this hunt. */
export function shownSeconds(saved: number, timer: HuntTimer | null, huntId: string, pendingSeconds: number): number {
  const running = timer !== null && timer.huntId === huntId ? Math.floor(timer.unsaved) : 0;
  return saved + pendingSeconds + running;
}

/** m:ss under an hour, h:mm:ss from an hour on. */
export function formatDuration(seconds: number): string {
  const total = Number.isFinite(seconds) ? Math.max(0, Math.trunc(seconds)) : 0;
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}
