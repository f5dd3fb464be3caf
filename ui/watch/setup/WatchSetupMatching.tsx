// The watch setup's matching rules for boxes: how closely the boxes match now, the named presets,
// and the threshold and wait set by hand.
import { useId } from 'react';
import { MatchMeter } from '../../base/MatchMeter';
import { classNames, inputClass, labelClass, linkButtonClass, secondaryButtonClass } from '../../base/styles';
import { watchSetupTexts as texts } from './setupTexts';
import { presetOf, regionPresets, type RegionPreset } from '../../model/watchSettings';

export interface WatchSetupMatchingProps {
  /** The largest difference of the enabled boxes, when every one of them has one. */
  matchValue: number | null;
  threshold: number;
  cooldownMs: number;
  onPreset: (preset: RegionPreset) => void;
  onThreshold: (threshold: number) => void;
  onCooldown: (cooldownMs: number) => void;
  onStop: () => void;
}

export const sensitivityRange = { min: 0.02, max: 0.25, step: 0.01 } as const;
export const waitChoicesMs: readonly number[] = [1000, 2000, 3000, 4000, 5000, 8000, 12000];

/** The named presets, the one in force pressed. */
function PresetChoices({
  preset,
  onPreset,
}: {
  preset: ReturnType<typeof presetOf>;
  onPreset: (preset: RegionPreset) => void;
}) {
  return (
    <div className="watch-setup-choices" role="group" aria-label={texts.matching}>
      {regionPresets.map((p) => (
        <button
          key={p.key}
          type="button"
          className={classNames(secondaryButtonClass, preset === p.key && 'is-accent')}
          aria-pressed={preset === p.key}
          onClick={() => onPreset(p)}
        >
          {p.label}
        </button>
      ))}
    </div>
  );
}

function SensitivityField({ threshold, onThreshold }: Pick<WatchSetupMatchingProps, 'threshold' | 'onThreshold'>) {
  const sliderId = useId();
  return (
    <div className="watch-setup-field">
      <label htmlFor={sliderId}>{texts.sensitivity}</label>
      <input
        id={sliderId}
        type="range"
        min={sensitivityRange.min}
        max={sensitivityRange.max}
        step={sensitivityRange.step}
        value={threshold}
        onChange={(e) => onThreshold(Number(e.target.value))}
      />
      <output htmlFor={sliderId} className="watch-setup-value">
        {threshold.toFixed(2)}
      </output>
    </div>
  );
}

function WaitField({ cooldownMs, onCooldown }: Pick<WatchSetupMatchingProps, 'cooldownMs' | 'onCooldown'>) {
  const waitId = useId();
  // A wait set elsewhere (say, by hand in the settings file) stays shown as it is.
  const waits = waitChoicesMs.includes(cooldownMs)
    ? waitChoicesMs
    : [...waitChoicesMs, cooldownMs].sort((a, b) => a - b);
  return (
    <div className="watch-setup-field">
      <label htmlFor={waitId}>{texts.waitBetween}</label>
      <select
        id={waitId}
        className={classNames(inputClass, 'watch-setup-wait')}
        value={String(cooldownMs)}
        onChange={(e) => onCooldown(Number(e.target.value))}
      >
        {waits.map((ms) => (
          <option key={ms} value={String(ms)}>
            {texts.seconds(ms)}
          </option>
        ))}
      </select>
    </div>
  );
}

export function WatchSetupMatching(props: WatchSetupMatchingProps) {
  const { matchValue, threshold, cooldownMs } = props;
  const preset = presetOf(threshold, cooldownMs);
  const matches = matchValue !== null && matchValue <= threshold;
  return (
    <section className="watch-setup-section">
      <h2 className={labelClass}>{texts.howClose}</h2>
      <MatchMeter difference={matchValue} threshold={threshold} />
      <p className={matches ? 'watch-setup-available' : 'muted'}>{matches ? texts.wouldCount : texts.notMatching}</p>
      <div className="watch-setup-heading">
        <h2 className={labelClass}>{texts.matching}</h2>
        {preset === 'custom' && <span className="watch-setup-tag">{texts.custom}</span>}
      </div>
      <PresetChoices preset={preset} onPreset={props.onPreset} />
      <p className="watch-setup-hint">{texts.presetHints[preset]}</p>
      <h2 className={labelClass}>{texts.fineTune}</h2>
      <SensitivityField threshold={threshold} onThreshold={props.onThreshold} />
      <p className="watch-setup-hint">{texts.sensitivityHint}</p>
      <WaitField cooldownMs={cooldownMs} onCooldown={props.onCooldown} />
      <button
        type="button"
        className={classNames(linkButtonClass, 'is-destructive', 'watch-setup-stop')}
        onClick={props.onStop}
      >
        {texts.stopAuto}
      </button>
    </section>
  );
}
