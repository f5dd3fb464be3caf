// The click of a count and the chime of a shiny alert, on one audio context per page. Sound is a
// nicety: when the page cannot play, nothing else is held up.

let context: AudioContext | null = null;

/** The page's audio context, made on first use and resumed; null when the page has no audio. */
export function audioContext(): AudioContext | null {
  try {
    if (!context) {
      const Make = (globalThis as { AudioContext?: typeof AudioContext }).AudioContext;
      if (!Make) return null;
      context = new Make();
    }
    if (context.state === 'suspended') context.resume().catch(() => {});
    return context;
  } catch {
    return null;
  }
}

/** A short, quiet 1200 Hz tick. */
export function playClick(): void {
  const ctx = audioContext();
  if (!ctx) return;
  try {
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.frequency.value = 1200;
    gain.gain.value = 0.05;
    osc.connect(gain).connect(ctx.destination);
    osc.start();
    osc.stop(ctx.currentTime + 0.03);
  } catch {
    // No sound this time.
  }
}

/** Three rising notes, each fading over half a second. */
export function playChime(): void {
  const ctx = audioContext();
  if (!ctx) return;
  try {
    [880, 1175, 1568].forEach((frequency, i) => {
      const start = ctx.currentTime + 0.18 * i;
      const osc = ctx.createOscillator();
      const gain = ctx.createGain();
      osc.type = 'triangle';
      osc.frequency.value = frequency;
      gain.gain.setValueAtTime(0.25, start);
      gain.gain.exponentialRampToValueAtTime(0.001, start + 0.5);
      osc.connect(gain).connect(ctx.destination);
      osc.start(start);
      osc.stop(start + 0.5);
    });
  } catch {
    // No sound this time.
  }
}
