// What the global hotkeys and the tray's items do. A press settles once it is saved: the shell
// holds it until then.
import type { Counting } from './countingPaths';

/** What the actions need of the application state. */
export interface ActionsCore {
  readonly counting: Counting;
  next(): void;
  toggleAuto(): void;
  select(huntId: string): void;
}

/** The actions the hotkeys and the tray both offer; false for any other, else what settles once saved. */
function counterAction(core: ActionsCore, action: unknown, press?: string): Promise<void> | true | false {
  if (action === 'up') return core.counting.count(1, press);
  if (action === 'down') return core.counting.count(-1, press);
  if (action === 'timer') core.counting.toggleTimer();
  else if (action === 'auto') core.toggleAuto();
  else return false;
  return true;
}

/** A registered hotkey was pressed: its key is an action or "input:" and a console's id. */
export function hotkeyAction(core: ActionsCore, key: string, press?: string): Promise<void> | undefined {
  if (key.startsWith('input:')) return core.counting.pressInputKey(key.slice('input:'.length), press);
  if (key === 'next') {
    core.next();
    return undefined;
  }
  const acted = counterAction(core, key, press);
  return typeof acted === 'boolean' ? undefined : acted;
}

/** An item of the tray's menu was clicked. */
export function trayAction(core: ActionsCore, payload: unknown, press?: string): Promise<void> | undefined {
  const acted = counterAction(core, payload, press);
  if (acted) return acted === true ? undefined : acted;
  if (payload === 'quit') void core.counting.quitApp();
  else if (typeof payload === 'string' && payload.startsWith('select:')) core.select(payload.slice('select:'.length));
}
