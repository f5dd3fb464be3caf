// The queue of shiny alerts the auto counter raises: at most one per console, first in first
// shown. An alert chimes three times, brings the window forward and sends a notification.
import type { ShinyAlertEvent } from '../watch/autoEngine';
import type { AppCore } from './appCore';

export interface ShinyAlert {
  inputId: string;
  huntId: string;
  formId: number | null;
  /** A picture of the encounter (an image data URL), or null while none is known. */
  picture: string | null;
}

export const shinyAlertTexts = { title: 'Velmora', body: 'This one looks different. Shiny?' } as const;

const chimeTimesMs = [0, 1500, 3000];
const ignore = () => {};

export function raiseShinyAlert(core: AppCore, event: ShinyAlertEvent): void {
  const { clock, sounds, shell } = core.deps;
  const alert: ShinyAlert = { inputId: event.inputId, huntId: event.huntId, formId: event.formId, picture: null };
  const others = core.state().shinyAlerts.filter((a) => a.inputId !== event.inputId);
  core.commit({ shinyAlerts: [...others, alert] });
  for (const ms of chimeTimesMs) clock.after(ms, () => sounds.chime());
  shell
    .showWindow()
    .then(() => shell.setFocus())
    .catch(ignore);
  shell.notify(shinyAlertTexts.title, shinyAlertTexts.body).catch(ignore);
}

/** Answers the first alert: the engine hears it, a shiny makes its hunt current. */
export function answerShinyAlert(core: AppCore, isShiny: boolean): void {
  const alert = core.state().shinyAlerts[0];
  if (!alert) return;
  core.auto.answerShinyAlert(alert.inputId, isShiny);
  if (isShiny) core.updateSettings({ currentHuntId: alert.huntId });
  core.commit({ shinyAlerts: core.state().shinyAlerts.filter((a) => a.inputId !== alert.inputId) });
}
