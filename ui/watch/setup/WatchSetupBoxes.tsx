// The watch setup's list of boxes: each one switched on or off, named, redrawn, removed, and
// counting for the hunted Pokémon or one of the hunt's tallies.
import { classNames, inputClass, labelClass, linkButtonClass, secondaryButtonClass } from '../../base/styles';
import type { HuntTally } from '../../model/huntRecords';
import { watchSetupTexts as texts } from './setupTexts';
import type { WatchRegion } from '../../model/watchSettings';

/** The most boxes one watch has. */
export const mostBoxes = 6;
const longestName = 30;

export interface WatchSetupBoxesProps {
  regions: readonly WatchRegion[];
  differences: Readonly<Record<string, number>>;
  threshold: number;
  editing: string | null;
  /** The hunted Pokémon's form name, or null. */
  formName: string | null;
  tallies: readonly HuntTally[];
  onChange: (regionId: string, change: Partial<WatchRegion>) => void;
  onRedraw: (regionId: string) => void;
  onRemove: (regionId: string) => void;
  onAdd: () => void;
}

type Status = 'matches' | 'not-matching' | 'off';

function statusOf(region: WatchRegion, difference: number | undefined, threshold: number): Status {
  if (!region.enabled) return 'off';
  return difference !== undefined && difference <= threshold ? 'matches' : 'not-matching';
}

const statusTitles: Record<Status, string> = {
  matches: texts.matchesNow,
  'not-matching': texts.notMatchingNow,
  off: texts.off,
};

export function WatchSetupBoxes(props: WatchSetupBoxesProps) {
  const { regions, editing } = props;
  return (
    <section className="watch-setup-section">
      <h2 className={labelClass}>{texts.boxes}</h2>
      {regions.map((region, index) => (
        <BoxRow key={region.id} region={region} position={index + 1} {...props} />
      ))}
      {!regions.some((r) => r.enabled) && <p className="warning">{texts.everyBoxOff}</p>}
      {editing === null && regions.length < mostBoxes && (
        <button type="button" className={classNames(secondaryButtonClass, 'watch-setup-add')} onClick={props.onAdd}>
          {texts.addBox}
        </button>
      )}
      {regions.length > 1 && <p className="watch-setup-hint">{texts.allBoxes}</p>}
    </section>
  );
}

function BoxRow({ region, position, ...props }: WatchSetupBoxesProps & { region: WatchRegion; position: number }) {
  const status = statusOf(region, props.differences[region.id], props.threshold);
  const countsFor = region.countsFor;
  const tracked = countsFor === null || props.tallies.some((t) => t.formId === countsFor);
  return (
    <div className={classNames('watch-setup-box', props.editing === region.id && 'is-edited')}>
      <div className="watch-setup-box-row">
        <input
          type="checkbox"
          aria-label={texts.watchBox(region.name)}
          checked={region.enabled}
          onChange={(e) => props.onChange(region.id, { enabled: e.target.checked })}
        />
        <input
          type="text"
          className={classNames(inputClass, 'watch-setup-box-name')}
          aria-label={texts.boxName}
          maxLength={longestName}
          value={region.name}
          onChange={(e) => props.onChange(region.id, { name: e.target.value.slice(0, longestName) })}
          onBlur={(e) => {
            if (e.target.value.trim() === '') props.onChange(region.id, { name: texts.defaultBoxName(position) });
          }}
        />
        <span
          className={`watch-setup-dot is-${status}`}
          role="img"
          title={statusTitles[status]}
          aria-label={statusTitles[status]}
        />
        <button type="button" className={linkButtonClass} onClick={() => props.onRedraw(region.id)}>
          {texts.redraw}
        </button>
        <button
          type="button"
          className={classNames(linkButtonClass, 'is-destructive')}
          onClick={() => props.onRemove(region.id)}
        >
          {texts.remove}
        </button>
      </div>
      {(props.tallies.length > 0 || countsFor !== null) && (
        <CountsForRow region={region} tracked={tracked} {...props} />
      )}
      {!tracked && <p className="warning">{texts.notTracked(props.formName ?? texts.theHunted)}</p>}
    </div>
  );
}

/** Whom a box counts for: the hunted Pokémon or one of the hunt's tallies. */
function CountsForRow({ region, tracked, ...props }: WatchSetupBoxesProps & { region: WatchRegion; tracked: boolean }) {
  const countsFor = region.countsFor;
  return (
    <div className="watch-setup-box-row">
      <span className={labelClass}>{texts.countsFor}</span>
      <select
        className={classNames(inputClass, 'watch-setup-counts-for')}
        aria-label={texts.countsFor}
        value={tracked && countsFor !== null ? String(countsFor) : ''}
        onChange={(e) =>
          props.onChange(region.id, { countsFor: e.target.value === '' ? null : Number(e.target.value) })
        }
      >
        <option value="">{props.formName ?? texts.huntedPokemon}</option>
        {props.tallies.map((t) => (
          <option key={t.formId} value={String(t.formId)}>
            {t.formName}
          </option>
        ))}
      </select>
    </div>
  );
}
