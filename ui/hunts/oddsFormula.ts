// A shiny method's odds formula as the catalogue stores it (one JSON object), read strictly: a
// formula that breaks any rule reads as null and its method is left out.
import { isRecord } from '../cloud/request';

export interface RollsFormula {
  kind: 'rolls';
  /** Extra shiny rolls per encounter. */
  extraRolls: number;
  /** Extra rolls for particular encounter methods, when the formula belongs to a modifier. */
  baseRolls?: Record<string, number>;
}

export interface FixedFormula {
  kind: 'fixed';
  /** The method's own odds denominator. */
  denominator: number;
  /** The denominator while the modifier of that slug is ticked. */
  with?: Record<string, number>;
}

export type OddsStep =
  { from: number; extraRolls: number } | { from: number; denominator: number; with?: Record<string, number> };

export interface StepsFormula {
  kind: 'steps';
  /** The counter the steps follow, shown to the user. */
  counter: string;
  /** Sorted by `from`; steps of equal `from` keep their stored order. */
  steps: OddsStep[];
}

export type OddsFormula = RollsFormula | FixedFormula | StepsFormula;

const isCount = (value: unknown): value is number => Number.isInteger(value) && (value as number) >= 0;
const isDenominator = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value) && value >= 1;

/** An object whose every value passes `valid`, copied; null otherwise. An empty object passes. */
function mapOf(value: unknown, valid: (v: unknown) => v is number): Record<string, number> | null {
  if (!isRecord(value)) return null;
  const out: Record<string, number> = {};
  for (const [key, v] of Object.entries(value)) {
    if (!valid(v)) return null;
    out[key] = v;
  }
  return out;
}

/** A denominator with its optional `with`, as a fixed formula or a fixed step holds them. */
function fixedPart(value: Record<string, unknown>): { denominator: number; with?: Record<string, number> } | null {
  if (!isDenominator(value.denominator)) return null;
  if (!Object.hasOwn(value, 'with')) return { denominator: value.denominator };
  const w = mapOf(value.with, isDenominator);
  return w ? { denominator: value.denominator, with: w } : null;
}

function readStep(value: unknown): OddsStep | null {
  if (!isRecord(value) || !isCount(value.from)) return null;
  if (isCount(value.extraRolls) && !Object.hasOwn(value, 'denominator')) {
    return { from: value.from, extraRolls: value.extraRolls };
  }
  if (Object.hasOwn(value, 'extraRolls')) return null;
  const fixed = fixedPart(value);
  return fixed ? { from: value.from, ...fixed } : null;
}

function readRolls(value: Record<string, unknown>): RollsFormula | null {
  if (!isCount(value.extraRolls)) return null;
  if (!Object.hasOwn(value, 'baseRolls')) return { kind: 'rolls', extraRolls: value.extraRolls };
  const baseRolls = mapOf(value.baseRolls, isCount);
  return baseRolls ? { kind: 'rolls', extraRolls: value.extraRolls, baseRolls } : null;
}

function readSteps(value: Record<string, unknown>): StepsFormula | null {
  if (typeof value.counter !== 'string' || !Array.isArray(value.steps) || value.steps.length === 0) return null;
  const steps: OddsStep[] = [];
  for (const stored of value.steps) {
    const step = readStep(stored);
    if (!step) return null;
    steps.push(step);
  }
  steps.sort((a, b) => a.from - b.from);
  return { kind: 'steps', counter: value.counter, steps };
}

/** The validated formula of a stored `odds_formula` value, or null when it breaks a rule. */
export function readOddsFormula(value: unknown): OddsFormula | null {
  if (!isRecord(value)) return null;
  switch (value.kind) {
    case 'rolls':
      return readRolls(value);
    case 'fixed': {
      const fixed = fixedPart(value);
      return fixed ? { kind: 'fixed', ...fixed } : null;
    }
    case 'steps':
      return readSteps(value);
    default:
      return null;
  }
}
