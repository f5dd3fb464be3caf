// What the application state needs of the auto-count engine, what it gives the engine, and how
// the engine is made. The engine counts through the press callback it is made with and the tally
// callback it is given; the application state hands the maker its host side, so the real engine
// (watch/engine/autoCountWiring.ts wires it in) can read the consoles' hunts and
// tallies, start tracking new tallies and give shiny alerts their pictures.
import type { DataClient } from '../cloud/dataClient';
import type { Input } from './consoles';
import type { CoreState } from './coreState';
import type { PressResult } from './counting';

export interface AutoShinyStatus {
  learned: number;
  alerting: boolean;
  stopped: boolean;
}

/** Why a species read on screen was not counted: "full", "not-tracked", or "failed" (tracking it failed). */
export type ReadNote = string;

export interface AutoStatus {
  /** Region watches: the best group difference; text watches: 0 with the phrase on screen, else 1. */
  difference: number | null;
  matching: boolean;
  lastCount: number | null;
  problem: string | null;
  shiny: AutoShinyStatus | null;
  /** Text watches: the species of the last counted read, and why it was not counted (or null). */
  read?: { speciesId: number | null; note: ReadNote | null };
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
export type TrackCallback = (inputId: string, formId: number) => Promise<{ huntId: string; formId: number } | null>;

export interface AutoEngine {
  setInputs(inputs: Input[]): void;
  setEnabled(on: boolean): void;
  readonly isEnabled: boolean;
  hold(inputId: string, on: boolean): void;
  status(): Record<string, AutoStatus>;
  onChange(listener: () => void): () => void;
  /** Takes back the last automatic count of that hunt, within its minute. */
  undo(huntId: string): UndoRecord | null;
  canUndo(huntId: string): boolean;
  onTally(callback: TallyCallback): void;
  onShinyAlert(listener: (event: ShinyAlertEvent) => void): () => void;
  answerShinyAlert(inputId: string, isShiny: boolean): void;
  /** What the shiny watches have learned, as JSON: the same object until they learn more. */
  shinyMemory(): unknown;
  /** Takes back what the shiny watches of a page before this one had learned (see shinyMemory). */
  restoreShinyMemory(stored: unknown): void;
}

/** What the engine's wiring gets of the application state. */
export interface AutoHost {
  state(): CoreState;
  commit(patch: Partial<CoreState>): void;
  /** Replaces the consoles and saves them (the instance a console's window watch follows). */
  updateInputs(next: (now: readonly Input[]) => Input[]): void;
  userId(): string | null;
  readonly deps: { readonly data: DataClient };
  readonly counting: { autoTally: TallyCallback };
  /** Hears each shiny alert once the application state has queued it. */
  onShinyAlertRaised(listener: (event: ShinyAlertEvent) => void): () => void;
}

/**
 * Makes the engine over the application's press (counts the console's hunt by its step, or the named hunt when the
 * count was decided for it) and the host side of the application state.
 */
export type MakeAutoEngine = (
  press: (inputId: string, huntId?: string) => PressResult | null,
  host: AutoHost,
) => AutoEngine;
