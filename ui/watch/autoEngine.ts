// What the application state needs of the auto-count engine. The engine counts through the press
// callback it is made with and the tally callback it is given; until it is plugged in, the idle
// engine below stands in its place: it keeps the consoles and the switch and never counts.
import type { Input } from '../hunts/consoles';
import type { PressResult } from '../hunts/counting';

export interface AutoShinyStatus {
  learned: number;
  alerting: boolean;
  stopped: boolean;
}

export interface AutoStatus {
  difference: number | null;
  matching: boolean;
  lastCount: number | null;
  problem: string | null;
  shiny: AutoShinyStatus | null;
  read?: { speciesId: number | null; note: string | null };
}

export interface UndoRecord {
  inputId: string;
  huntId: string;
  step: number;
  /** Null for a count of the hunt itself. */
  formId: number | null;
}

export interface ShinyAlertEvent {
  inputId: string;
  huntId: string;
  formId: number | null;
  distance: number;
  at: number;
}

export type TallyCallback = (inputId: string, formId: number) => { huntId: string; formId: number } | null;

export interface AutoEngine {
  setInputs(inputs: Input[]): void;
  setEnabled(on: boolean): void;
  readonly isEnabled: boolean;
  hold(inputId: string, on: boolean): void;
  status(): Record<string, AutoStatus>;
  onChange(listener: () => void): () => void;
  undo(): UndoRecord | null;
  readonly canUndo: boolean;
  onTally(callback: TallyCallback): void;
  onShinyAlert(listener: (event: ShinyAlertEvent) => void): () => void;
  answerShinyAlert(inputId: string, isShiny: boolean): void;
}

/** Makes the engine over the application's press: counts the console's hunt by its step. */
export type MakeAutoEngine = (press: (inputId: string) => PressResult | null) => AutoEngine;

export const idleAutoEngine: MakeAutoEngine = () => {
  let enabled = false;
  return {
    setInputs: () => {},
    setEnabled: (on) => {
      enabled = on;
    },
    get isEnabled() {
      return enabled;
    },
    hold: () => {},
    status: () => ({}),
    onChange: () => () => {},
    undo: () => null,
    canUndo: false,
    onTally: () => {},
    onShinyAlert: () => () => {},
    answerShinyAlert: () => {},
  };
};
