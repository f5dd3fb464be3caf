// The counting screen's own texts, and the line under the count.
import { formatPercent } from '../base/format';
import { huntStats } from '../model/huntRecords';

export const counterTexts = {
  noHunt: 'Pick a hunt to count.',
  hint: 'Click here, press space or use your hotkey for each encounter.',
  offline: 'Offline · counts are kept on this computer and sent when you reconnect.',
  slow: 'Velmora is slow to answer · counts are kept on this computer and sent once it answers.',
  saved: ' The count shown may be out of date.',
  confirmFound: 'Mark as found? It moves to your Pokédex.',
} as const;

const oneFractionDigit = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 1 });

/** The line under the count: the hint before the first encounter, then the chance so far. */
export function chanceLine(odds: number, count: number): string {
  if (count === 0) return counterTexts.hint;
  const { chanceByNow, timesOdds } = huntStats(odds, count);
  const times = timesOdds >= 1 ? ` · ${oneFractionDigit.format(timesOdds)}× odds` : '';
  return `${formatPercent(chanceByNow)} of hunts at these odds are over by now${times}.`;
}
