// How close a watched region is to its reference: the fill grows as the difference shrinks and
// turns the available colour once the region matches; the tick marks the threshold, so the fill
// reaches past the tick exactly when the region matches.
import { classNames } from './styles';

export interface MatchMeterProps {
  /** The region's difference from its reference, or null when there is none yet. */
  difference: number | null;
  threshold: number;
  thin?: boolean;
}

/** A share of the track, kept inside it; a value that is not a number counts as none. */
function share(value: number): number {
  return Number.isFinite(value) ? Math.min(1, Math.max(0, value)) : 0;
}

const percent = (value: number) => `${Number((value * 100).toFixed(3))}%`;

/** What a meter shows: its fill and tick as widths of the track, and whether it is green. */
export function meterLook(difference: number | null, threshold: number) {
  return {
    fill: percent(share(1 - 2 * (difference ?? 1))),
    tick: percent(share(1 - 2 * threshold)),
    matches: difference !== null && difference <= threshold,
  };
}

export function MatchMeter({ difference, threshold, thin = false }: MatchMeterProps) {
  const { fill, tick, matches } = meterLook(difference, threshold);
  return (
    <div className={classNames('match-meter', thin && 'is-thin')} aria-hidden="true">
      <div
        className="match-meter-fill"
        style={{
          width: fill,
          background: matches ? 'var(--color-available)' : 'var(--color-text-muted)',
          opacity: matches ? 1 : 0.5,
        }}
      />
      <div className="match-meter-tick" style={{ left: tick }} />
    </div>
  );
}
