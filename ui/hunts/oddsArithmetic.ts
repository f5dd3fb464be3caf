// Odds arithmetic: a method's denominator with the modifiers the user has ticked, the odds lines
// of one encounter method, and the lines grouped by encounter method for a form in a game. Odds are
// held as a denominator d ("1 in d"), which may be fractional; only what is shown is rounded.
import { encounterMethods, type RowConditions } from './availability';
import type { ShinyMethod } from './oddsCatalogue';

/** The encounter methods that can have odds lines. */
export const oddsEncounters: readonly string[] = ['wild', 'static', 'gift', 'raid', 'outbreak', 'egg', 'research'];

/** The user's words for the encounter methods. */
export const encounterLabels: Readonly<Record<string, string>> = {
  wild: 'Wild',
  static: 'Static encounter',
  gift: 'Gift',
  raid: 'Raid',
  outbreak: 'Outbreak',
  egg: 'Egg',
  evolution: 'Evolution',
  trade: 'In-game trade',
  event_distribution: 'Event distribution',
  research: 'Research',
  transfer: 'Transfer',
};

/** One availability row of an encounter method, reduced to what method matching needs. */
export interface EncounterPlace {
  location: string | null;
  how: string[];
}

/** One odds entry of an encounter method. */
export interface OddsLine {
  /** Null for the base line. */
  slug: string | null;
  name: string;
  denominator: number;
  /** True when the odds are the method's best (a method whose odds follow a counter). */
  upTo: boolean;
  counterNote: string | null;
  scope: string | null;
  note: string | null;
  sourceUrl: string | null;
}

export interface OddsGroup {
  encounter: string;
  /** True when every row of the group is a starter gift. */
  starter: boolean;
  lines: OddsLine[];
}

/** What encounter grouping reads of one of the form's availability rows in a game. */
export interface OddsRow {
  method: string;
  location: string | null;
  shinyStatus: string;
  conditions: RowConditions;
}

/** The name of the base line when no ticked modifier improves it. */
export const fullOddsName = 'Full odds';

/** True when `base` is a denominator the arithmetic accepts: a finite number of at least 1. */
export function isBaseDenominator(base: unknown): base is number {
  return typeof base === 'number' && Number.isFinite(base) && base >= 1;
}

function checkBase(base: number): void {
  if (!isBaseDenominator(base)) throw new RangeError(`baseDenominator must be >= 1, got ${base}`);
}

// A chance can be no better than certain, so no denominator goes below 1.
const atLeastOne = (denominator: number) => Math.max(1, denominator);

/**
 * Whether two modifiers count together. A modifier that names the modifiers it stacks with (its
 * `stacksWith`) counts together with those only; one that names none, with every other. So the
 * catalogue says that two modifiers are one or the other (two research levels of one species).
 */
export function modifiersStack(a: ShinyMethod, b: ShinyMethod): boolean {
  const takes = (m: ShinyMethod, other: ShinyMethod) => m.stacksWith.length === 0 || m.stacksWith.includes(other.slug);
  return takes(a, b) && takes(b, a);
}

/**
 * The game's modifiers that the user has ticked and that count, in the game's method order: of
 * two ticked modifiers that do not count together, the one ticked last (`ticked` is in the order
 * of ticking).
 */
export function tickedModifiers(methods: readonly ShinyMethod[], ticked: readonly string[]): ShinyMethod[] {
  const all = methods.filter((m) => m.isModifier && ticked.includes(m.slug));
  const later = (a: ShinyMethod, b: ShinyMethod) => ticked.indexOf(a.slug) > ticked.indexOf(b.slug);
  return all.filter((m) => !all.some((other) => other !== m && later(other, m) && !modifiersStack(m, other)));
}

/** The extra rolls a modifier gives the base line of an encounter method. */
export function modifierRolls(modifier: ShinyMethod, encounter: string): number {
  const formula = modifier.formula;
  if (formula.kind !== 'rolls' || !modifier.appliesTo.includes(encounter)) return 0;
  if (formula.baseRolls && Object.hasOwn(formula.baseRolls, encounter)) return formula.baseRolls[encounter];
  return formula.extraRolls;
}

function rollsDenominator(base: number, extraRolls: number, stacking: readonly ShinyMethod[]): number {
  let rolls = 1 + extraRolls;
  for (const m of stacking) if (m.formula.kind === 'rolls') rolls += m.formula.extraRolls;
  return atLeastOne(base / rolls);
}

function fixedDenominator(
  denominator: number,
  w: Record<string, number> | undefined,
  active: readonly ShinyMethod[],
): number {
  let best = denominator;
  if (w) {
    for (const m of active) if (Object.hasOwn(w, m.slug)) best = Math.min(best, w[m.slug]);
  }
  return best;
}

/** A method's odds denominator at the game's base odds, with the ticked modifiers of the game. */
export function methodDenominator(base: number, method: ShinyMethod, ticked: readonly ShinyMethod[]): number {
  checkBase(base);
  const active = ticked.filter((m) => m.slug !== method.slug);
  const stacking = active.filter((m) => method.stacksWith.includes(m.slug));
  const formula = method.formula;
  if (formula.kind === 'rolls') return rollsDenominator(base, formula.extraRolls, stacking);
  if (formula.kind === 'fixed') return fixedDenominator(formula.denominator, formula.with, active);
  // A method whose odds follow a counter is priced at its best step.
  const best = formula.steps[formula.steps.length - 1];
  if ('extraRolls' in best) return rollsDenominator(base, best.extraRolls, stacking);
  return fixedDenominator(best.denominator, best.with, active);
}

/** Whether a method belongs to a place, by its location text and its how-tags. */
export function matchesPlace(method: ShinyMethod, place: EncounterPlace): boolean {
  const wanted = method.locationMatch;
  if (wanted) {
    if (place.location === null || !place.location.toLowerCase().includes(wanted.toLowerCase())) return false;
  }
  return (
    method.howMatch.length === 0 || place.how.length === 0 || method.howMatch.some((tag) => place.how.includes(tag))
  );
}

const tiedToPlaces = (m: ShinyMethod) => m.locationMatch !== null || m.howMatch.length > 0;

function baseLine(base: number, ticked: readonly ShinyMethod[], encounter: string): OddsLine {
  const boosting = ticked.filter((m) => modifierRolls(m, encounter) > 0);
  const rolls = boosting.reduce((sum, m) => sum + modifierRolls(m, encounter), 0);
  return {
    slug: null,
    name: boosting.length === 0 ? fullOddsName : `With ${boosting.map((m) => m.name).join(' + ')}`,
    denominator: atLeastOne(base / (1 + rolls)),
    upTo: false,
    counterNote: null,
    scope: null,
    note: null,
    sourceUrl: null,
  };
}

function methodLine(base: number, method: ShinyMethod, ticked: readonly ShinyMethod[]): OddsLine {
  const formula = method.formula;
  const steps = formula.kind === 'steps';
  return {
    slug: method.slug,
    name: method.name,
    denominator: methodDenominator(base, method, ticked),
    upTo: steps,
    counterNote: steps ? `${formula.counter} ${formula.steps[formula.steps.length - 1].from}+` : null,
    scope: method.scope,
    note: method.note,
    sourceUrl: method.sourceUrl,
  };
}

/**
 * The odds lines of one encounter method in a game: the base line (unless a fixed method tied to a
 * location covers every place), then each method that applies, in the game's order.
 */
export function oddsLines(
  base: number,
  methods: readonly ShinyMethod[],
  encounter: string,
  tickedSlugs: readonly string[],
  places: readonly EncounterPlace[] = [],
): OddsLine[] {
  checkBase(base);
  const ticked = tickedModifiers(methods, tickedSlugs);
  const applies = methods.filter((m) => !m.isModifier && m.appliesTo.includes(encounter));
  const coversEveryPlace = applies.some(
    (m) =>
      m.formula.kind === 'fixed' &&
      m.locationMatch !== null &&
      places.length > 0 &&
      places.every((p) => matchesPlace(m, p)),
  );
  const lines = coversEveryPlace ? [] : [baseLine(base, ticked, encounter)];
  for (const m of applies) {
    if (tiedToPlaces(m) && !places.some((p) => matchesPlace(m, p))) continue;
    lines.push(methodLine(base, m, ticked));
  }
  return lines;
}

const usable = (row: OddsRow) =>
  oddsEncounters.includes(row.method) && (row.shinyStatus === 'available' || row.shinyStatus === 'boosted');

function placeOf(row: OddsRow): EncounterPlace {
  const how = row.conditions.how;
  return {
    location: row.location,
    how: Array.isArray(how) ? how.filter((t): t is string => typeof t === 'string') : [],
  };
}

/**
 * The odds groups of a form in a game, one per encounter method that has usable rows, in the fixed
 * order of encounter methods. Eggs are offered even without egg rows when the caller asks for it
 * and the form has some row in the game.
 */
export function encounterGroups(
  base: number,
  methods: readonly ShinyMethod[],
  rows: readonly OddsRow[],
  tickedSlugs: readonly string[],
  eggsAlways = false,
): OddsGroup[] {
  const open = rows.filter(usable);
  const eggsOffered = eggsAlways && rows.length > 0;
  const groups: OddsGroup[] = [];
  for (const encounter of encounterMethods) {
    const own = open.filter((r) => r.method === encounter);
    if (own.length === 0 && !(encounter === 'egg' && eggsOffered)) continue;
    groups.push({
      encounter,
      starter: own.length > 0 && own.every((r) => r.method === 'gift' && r.conditions.starter === true),
      lines: oddsLines(base, methods, encounter, tickedSlugs, own.map(placeOf)),
    });
  }
  return groups;
}
