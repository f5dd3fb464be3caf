// The two number formats of the app: odds as "1 in N" and chances as percentages, both grouped
// the en-GB way ("8,192"). A value that is not a finite number shows as a dash rather than as
// "NaN" or "∞". Odds are joined by no-break spaces, so a line never breaks inside them.

const wholeNumber = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 0 });
// "negative": a chance that rounds to nothing shows as 0%, never as -0%.
const upToOneDigit = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 1, signDisplay: 'negative' });
const upToTwoDigits = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 2, signDisplay: 'negative' });

/** Shown in place of a number that is not one. */
export const missingNumber = '—';

/** The space inside odds: a line may break before or after "1 in 8,192", never inside it. */
const oddsSpace = '\u00a0';

/** Odds held as a denominator, shown as "1 in " and the whole denominator (halves up, at least 1). */
export function formatOdds(denominator: number): string {
  if (!Number.isFinite(denominator)) return missingNumber;
  const whole = wholeNumber.format(Math.max(1, Math.round(denominator)));
  return `1${oddsSpace}in${oddsSpace}${whole}`;
}

/** A chance as a percentage: two decimals at most below 10 %, one at most from there, no trailing zeros. */
export function formatPercent(fraction: number): string {
  if (!Number.isFinite(fraction)) return missingNumber;
  const format = fraction < 0.1 ? upToTwoDigits : upToOneDigit;
  return `${format.format(fraction * 100)}%`;
}
