// The click of a count and the chime of a shiny alert, on one audio context per page. Sound is a
// nicety: when the page cannot play, nothing else is held up. A running audio context keeps the
// web view's audio threads busy even in silence, so the context rests (is suspended) once the last
// sound has played, and wakes (is resumed) for the next one.
import { sharedClock, type Cancel } from '../base/sharedClock';

let context: AudioContext | null = null;
/** The context time at which the last sound asked for has ended. */
let quietFrom = 0;
let stopRestTimer: Cancel = () => {};
/** The context was told to rest: a sound asked for now must wake it, whatever its state says yet. */
let resting = false;

/** How long after the last sound's end the context rests. */
export const restAfterMs = 500;
/** The longest a context that does not get going is kept awake for a sound. */
const longestWakeMs = 5000;

function rest(ctx: AudioContext): void {
  if (ctx.state === 'closed') return;
  resting = true;
  ctx.suspend().catch(() => {});
}

/** Lets the context rest once the sounds asked for so far have played (`wokeAt`: when it was woken). */
function restWhenQuiet(ctx: AudioContext, wokeAt: number): void {
  stopRestTimer();
  const left = Math.max(0, quietFrom - ctx.currentTime) * 1000;
  stopRestTimer = sharedClock.after(left + restAfterMs, () => {
    // A context still waking has not played its sounds yet: give it time, not for ever.
    const playing = ctx.state === 'running' ? ctx.currentTime < quietFrom : Date.now() - wokeAt < longestWakeMs;
    if (playing) restWhenQuiet(ctx, wokeAt);
    else rest(ctx);
  });
}

/** The page's one audio context, made the first time it is asked for; null when the page has no audio. */
function madeContext(): AudioContext | null {
  if (!context) {
    const Make = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
    if (!Make) return null;
    context = new Make();
  }
  return context;
}

/**
 * Makes the page's audio context ahead of need, resting. Making it holds the whole page up for a
 * moment (a third of a second and more here, while the web view starts its audio), which must not
 * fall on the moment auto counting is switched on and starts to watch.
 */
export function makeAudioContext(): void {
  try {
    const made = context === null;
    const ctx = madeContext();
    if (ctx && made && ctx.state === 'running') rest(ctx);
  } catch {
    // No audio: the sounds will be silent.
  }
}

/**
 * The page's audio context, made on first use and woken, with `seconds` of sound about to be
 * scheduled on it from now; it rests again once that has played. Null when the page has no audio.
 */
export function audioContext(seconds = 0): AudioContext | null {
  try {
    const ctx = madeContext();
    if (!ctx) return null;
    if (ctx.state === 'suspended' || resting) {
      resting = false;
      ctx.resume().catch(() => {});
    }
    quietFrom = Math.max(quietFrom, ctx.currentTime + seconds);
    restWhenQuiet(ctx, Date.now());
    return ctx;
  } catch {
    return null;
  }
}

const clickSeconds = 0.03;

/** A short, quiet 1200 Hz tick. */
export function playClick(): void {
  const ctx = audioContext(clickSeconds);
  if (!ctx) return;
  try {
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.frequency.value = 1200;
    gain.gain.value = 0.05;
    osc.connect(gain).connect(ctx.destination);
    osc.start();
    osc.stop(ctx.currentTime + clickSeconds);
  } catch {
    // No sound this time.
  }
}

const chimeNotes = [880, 1175, 1568];
const noteGapSeconds = 0.18;
const noteSeconds = 0.5;

/** Three rising notes, each fading over half a second. */
export function playChime(): void {
  const ctx = audioContext(noteGapSeconds * (chimeNotes.length - 1) + noteSeconds);
  if (!ctx) return;
  try {
    chimeNotes.forEach((frequency, i) => {
      const start = ctx.currentTime + noteGapSeconds * i;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'triangle';
      osc.frequency.value = frequency;
      gain.gain.setValueAtTime(0.25, start);
      gain.gain.exponentialRampToValueAtTime(0.001, start + noteSeconds);
      osc.connect(gain).connect(ctx.destination);
      osc.start(start);
      osc.stop(start + noteSeconds);
    });
  } catch {
    // No sound this time.
  }
}
