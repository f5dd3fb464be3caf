// What the tray shows: the title beside the icon and the menu that mirrors the hunts. The whole
// state goes to the shell's set_tray after every change of it.
import { invoke } from '../shell/ipc';
import { groupDigits, trayTitle, type Input } from '../model/consoles';
import type { Hunt } from '../model/huntRecords';

export interface TrayHunt {
  id: string;
  name: string;
}

export interface TrayState {
  title: string;
  hunts: TrayHunt[];
  current: string | null;
  timerRunning: boolean;
  autoOn: boolean;
}

export interface TrayInputs {
  hunts: readonly Hunt[];
  current: Hunt | null;
  inputs: readonly Input[];
  /** The shown count of an active hunt. */
  shownCount: (hunt: Hunt) => number;
  timerRunning: boolean;
  autoOn: boolean;
}

export function buildTrayState(s: TrayInputs): TrayState {
  const byId = new Map(s.hunts.map((h) => [h.id, h]));
  const shownOf = (huntId: string) => {
    const hunt = byId.get(huntId);
    return hunt ? s.shownCount(hunt) : null;
  };
  const fallback = s.current ? groupDigits(s.shownCount(s.current)) : '';
  return {
    title: trayTitle(s.inputs, shownOf, fallback),
    hunts: s.hunts.map((h) => ({ id: h.id, name: h.label.formName })),
    current: s.current?.id ?? null,
    timerRunning: s.timerRunning,
    autoOn: s.autoOn,
  };
}

export function sameTrayState(a: TrayState, b: TrayState): boolean {
  return (
    a.title === b.title &&
    a.current === b.current &&
    a.timerRunning === b.timerRunning &&
    a.autoOn === b.autoOn &&
    a.hunts.length === b.hunts.length &&
    a.hunts.every((h, i) => h.id === b.hunts[i].id && h.name === b.hunts[i].name)
  );
}

/** Rebuilds the tray from the state. */
export const setTray = (state: TrayState) => invoke<null>('set_tray', { ...state });
