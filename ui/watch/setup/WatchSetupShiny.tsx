// The watch setup's shiny alert: where the Pokémon appears, how watchful it is, and what it has
// learned so far.
import { classNames, labelClass, linkButtonClass, secondaryButtonClass } from '../../base/styles';
import type { AutoShinyStatus } from '../../model/autoEngine';
import { samplesToLearn, shinyLevels } from '../shiny/shinyModel';
import { watchSetupTexts as texts } from './setupTexts';
import type { ShinyLevel, ShinyWatch } from '../../model/watchSettings';

export interface WatchSetupShinyProps {
  shiny: ShinyWatch | null;
  /** The console's shiny status from the auto counter, or null when it has none yet. */
  status: AutoShinyStatus | null;
  /** The frame grabber places the shiny crop from the text: nothing to draw. */
  textLocated: boolean;
  /** Text located from the summary screen (a gift phrase). */
  onSummary: boolean;
  /** An enabled encounter box covers the shiny box. */
  covered: boolean;
  onLevel: (level: ShinyLevel) => void;
  onRedraw: () => void;
  onTurnOff: () => void;
  onSetUp: () => void;
}

function learningText(status: AutoShinyStatus | null): string {
  if (status === null) return texts.shinyOn;
  return status.learned < samplesToLearn ? texts.shinyLearning(status.learned) : texts.shinyWatching;
}

export function WatchSetupShiny(props: WatchSetupShinyProps) {
  const { shiny, textLocated } = props;
  return (
    <section className="watch-setup-section">
      <h2 className={classNames(labelClass, 'accent')}>{texts.shinyTitle}</h2>
      {shiny !== null ? (
        <>
          <p>{learningText(props.status)}</p>
          <div className="watch-setup-choices" role="group" aria-label={texts.shinyTitle}>
            {shinyLevels.map((level) => (
              <button
                key={level.key}
                type="button"
                className={classNames(secondaryButtonClass, shiny.level === level.key && 'is-accent')}
                aria-pressed={shiny.level === level.key}
                onClick={() => props.onLevel(level.key)}
              >
                {level.label}
              </button>
            ))}
          </div>
          <p className="watch-setup-hint">{texts.shinyLevelHints[shiny.level]}</p>
          {props.covered && <p className="warning">{texts.shinyCovered}</p>}
          <div className="watch-setup-links">
            {!textLocated && (
              <button type="button" className={linkButtonClass} onClick={props.onRedraw}>
                {texts.redraw}
              </button>
            )}
            <button type="button" className={classNames(linkButtonClass, 'is-destructive')} onClick={props.onTurnOff}>
              {texts.turnOff}
            </button>
          </div>
        </>
      ) : (
        <>
          <p className="watch-setup-hint">
            {texts.shinyOffStart}
            {textLocated && props.onSummary && texts.shinyOffSummary}
            {textLocated && texts.shinyOffFromText}
            {texts.shinyOffEnd}
          </p>
          <button
            type="button"
            className={classNames(secondaryButtonClass, 'watch-setup-start')}
            onClick={props.onSetUp}
          >
            {texts.setUpShiny}
          </button>
        </>
      )}
    </section>
  );
}
