// The shiny alert: shown in place of every other screen while an alert waits. It shows the
// encounter whose colours looked different and asks the one question: shiny or not? "It's shiny!"
// stops the console and takes the user to the hunt; "Not shiny, carry on" teaches the console that
// this look is normal and lets it watch again.
import { dragRegion } from '../../base/TitleBar';
import { classNames, labelClass, primaryButtonClass, secondaryButtonClass } from '../../base/styles';
import { useAppState, type AppState } from '../../hunts/appState';
import type { ShinyAlert } from '../../hunts/shinyAlerts';

export interface ShinyAlertScreenProps {
  /** Runs after the alert was answered "It's shiny!". */
  onShiny: () => void;
}

export const shinyAlertScreenTexts = {
  label: 'Shiny alert',
  heading: 'This one looks different.',
  question: 'Shiny?',
  picture: 'The encounter',
  noPicture: 'Getting the picture…',
  stopped: 'Auto counting on this console has stopped, so nothing more is counted until you answer.',
  shiny: "It's shiny!",
  notShiny: 'Not shiny, carry on',
  note: 'Not shiny teaches it that this look is normal. Shiny takes you to the hunt, where you can ',
  logPhase: 'log it as a phase',
  markFound: 'mark it found',
} as const;

type AlertView = Pick<AppState, 'hunts' | 'inputs' | 'shownTallies'>;

/** The name of the alert's console, while it still exists. */
export function alertConsoleName(alert: ShinyAlert, app: AlertView): string | null {
  return app.inputs.find((input) => input.id === alert.inputId)?.name ?? null;
}

/** What the encounter was, as the paragraph under the picture begins (empty when nothing is known). */
export function alertSubject(alert: ShinyAlert, app: AlertView): string {
  const hunt = app.hunts.find((h) => h.id === alert.huntId) ?? null;
  const tally = alert.formId === null ? null : app.shownTallies(alert.huntId).find((t) => t.formId === alert.formId);
  if (tally) return `${tally.formName}, met while hunting ${hunt ? hunt.label.formName : 'your hunt'}. `;
  if (hunt) return `${hunt.label.formName} · ${hunt.label.gameName}. `;
  return '';
}

export function ShinyAlertScreen({ onShiny }: ShinyAlertScreenProps) {
  const app = useAppState();
  const alert = app.shinyAlert;
  if (alert === null) return null;
  const consoleName = alertConsoleName(alert, app);
  const t = shinyAlertScreenTexts;

  return (
    <div className="screen shiny-alert">
      <div className="shiny-alert-drag" {...dragRegion} />
      <main className="shiny-alert-body">
        <p className={classNames(labelClass, 'shiny-alert-label')}>
          <span aria-hidden="true">✦</span> {t.label}
          {consoleName !== null && ` · ${consoleName}`}
        </p>
        <h1 className="shiny-alert-heading">
          {t.heading}
          <span className="shiny-alert-question">{t.question}</span>
        </h1>
        <div className="shiny-alert-picture">
          {alert.picture !== null ? (
            <img src={alert.picture} alt={t.picture} />
          ) : (
            <p className="shiny-alert-waiting">{t.noPicture}</p>
          )}
        </div>
        <p className="shiny-alert-text">
          {alertSubject(alert, app)}
          {t.stopped}
        </p>
        <div className="shiny-alert-answers">
          <button
            type="button"
            className={primaryButtonClass}
            onClick={() => {
              app.answerShinyAlert(true);
              onShiny();
            }}
          >
            {t.shiny}
          </button>
          <button type="button" className={secondaryButtonClass} onClick={() => app.answerShinyAlert(false)}>
            {t.notShiny}
          </button>
        </div>
        <p className="shiny-alert-note">
          {t.note}
          {alert.formId !== null ? t.logPhase : t.markFound}.
        </p>
      </main>
    </div>
  );
}
