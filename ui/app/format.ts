// The two number formats of the app: odds as "1 in N" and chances as percentages, both grouped
// the en-GB way ("8,192"). A value that is not a finite number shows as a dash rather than as
// "NaN" or "∞".

const wholeNumber = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 0 });
// "negative": a chance that rounds to nothing shows as 0%, never as -0%.
const upToOneDigit = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 1, signDisplay: 'negative' });
const upToTwoDigits = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 2, signDisplay: 'negative' });

/** Shown in place of a number that is not one. */
export const missingNumber = '—';

/** Odds held as a denominator, shown as "1 in " and the whole denominator (halves up, at least 1). */
export function formatOdds(denominator: number): string {
  if (!Number.isFinite(denominator)) return missingNumber;
  return `1 in ${wholeNumber.format(Math.max(1, Math.round(denominator)))}`;
}

/** A chance as a percentage: two decimals at most below 10 %, one at most from there, no trailing zeros. */
export function formatPercent(fraction: number): string {
  if (!Number.isFinite(fraction)) return missingNumber;
  const format = fraction < 0.1 ? upToTwoDigits : upToOneDigit;
  return `${format.format(fraction * 100)}%`;
}
