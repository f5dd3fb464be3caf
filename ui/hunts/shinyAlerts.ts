// The queue of shiny alerts the auto counter raises: at most one per console, first in first
// shown. An alert chimes three times, brings the window forward and sends a notification.
import type { Cancel } from '../base/sharedClock';
import type { ShinyAlertEvent } from '../model/autoEngine';
import type { Core } from './corePorts';
import type { ShinyAlert } from '../model/coreState';

export type { ShinyAlert };

export const shinyAlertTexts = { title: 'Velmora', body: 'This one looks different. Shiny?' } as const;

const chimeTimesMs = [0, 1500, 3000];
const ignore = () => {};

// The chimes still to come, per application state and console: answering a console's alert
// stops its chimes (a newer alert of the same console chimes its own three as well).
const chimesToCome = new WeakMap<Core, Map<string, Cancel[]>>();

function chime(core: Core, inputId: string): void {
  const { clock, sounds } = core.deps;
  const waiting = chimesToCome.get(core) ?? new Map<string, Cancel[]>();
  chimesToCome.set(core, waiting);
  const chimes = chimeTimesMs.map((ms) => clock.after(ms, () => sounds.chime()));
  waiting.set(inputId, [...(waiting.get(inputId) ?? []), ...chimes]);
}

function stopChimes(core: Core, inputId: string): void {
  const waiting = chimesToCome.get(core);
  for (const cancel of waiting?.get(inputId) ?? []) cancel();
  waiting?.delete(inputId);
}

/** Stops every chime still to come: the alerts they belong to are gone with the user who had them. */
export function stopAllChimes(core: Core): void {
  const waiting = chimesToCome.get(core);
  for (const inputId of [...(waiting?.keys() ?? [])]) stopChimes(core, inputId);
}

export function raiseShinyAlert(core: Core, event: ShinyAlertEvent): void {
  const { shell } = core.deps;
  const alert: ShinyAlert = { inputId: event.inputId, huntId: event.huntId, formId: event.formId, picture: null };
  const others = core.state().shinyAlerts.filter((a) => a.inputId !== event.inputId);
  core.commit({ shinyAlerts: [...others, alert] });
  chime(core, event.inputId);
  // The window is given focus even when showing it failed (it may be showing already).
  shell
    .showWindow()
    .catch(ignore)
    .then(() => shell.setFocus())
    .catch(ignore);
  shell.notify(shinyAlertTexts.title, shinyAlertTexts.body).catch(ignore);
}

/** Answers the first alert: the engine hears it, a shiny makes its hunt current. */
export function answerShinyAlert(core: Core, isShiny: boolean): void {
  const alert = core.state().shinyAlerts[0];
  if (!alert) return;
  core.auto.answerShinyAlert(alert.inputId, isShiny);
  if (isShiny) core.updateSettings({ currentHuntId: alert.huntId });
  stopChimes(core, alert.inputId);
  core.commit({ shinyAlerts: core.state().shinyAlerts.filter((a) => a.inputId !== alert.inputId) });
}
