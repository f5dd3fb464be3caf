// The odds side of the public game catalogue: each game's base odds and breeding flag, and its
// shiny methods and modifiers (its parent game's own methods included).
import { catalogueColumns } from '../cloud/columns';
import type { DataClient } from '../cloud/dataClient';
import { isRecord } from '../cloud/request';
import { readOddsFormula, type OddsFormula } from './oddsFormula';

export interface ShinyMethod {
  slug: string;
  name: string;
  /** The encounter methods the method (or modifier) applies to. */
  appliesTo: string[];
  formula: OddsFormula;
  /** Something the player has that improves the odds, ticked under "What you have". */
  isModifier: boolean;
  /** The modifiers whose extra rolls add to this method's. */
  stacksWith: string[];
  /** Text that a place's location must contain (any letter case), or null. */
  locationMatch: string | null;
  /** How-tags of the places the method belongs to; empty for any. */
  howMatch: string[];
  scope: string | null;
  note: string | null;
  sourceUrl: string | null;
  verifiedAt: string | null;
}

/** A ShinyMethod that is something the player has (`isModifier` set). */
export type OddsModifier = ShinyMethod & { isModifier: true };

export interface GameOdds {
  /** The base denominator: 1 in `base`. */
  base: number;
  /** The game's methods, its parent's own methods included. */
  methods: ShinyMethod[];
  hasBreeding: boolean;
}

type Reader = Pick<DataClient, 'from'>;

const isId = (value: unknown): value is number => Number.isSafeInteger(value);
const textOrNull = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const textList = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : [];

/** A stored base denominator as a number (a numeric text counts); NaN when there is none. */
function baseOdds(value: unknown): number {
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '') return Number(value);
  return Number.NaN;
}

/** One `shiny_methods` row as a method; null when its formula, slug or name does not read. */
export function readShinyMethod(row: unknown): ShinyMethod | null {
  if (!isRecord(row)) return null;
  const formula = readOddsFormula(row.odds_formula);
  if (!formula || typeof row.slug !== 'string' || row.slug === '' || typeof row.name !== 'string' || row.name === '') {
    return null;
  }
  return {
    slug: row.slug,
    name: row.name,
    appliesTo: textList(row.applies_to),
    formula,
    isModifier: row.is_modifier === true,
    stacksWith: textList(row.stacks_with),
    locationMatch: textOrNull(row.location_match),
    howMatch: textList(row.how_match),
    scope: textOrNull(row.scope_note),
    note: textOrNull(row.note),
    sourceUrl: textOrNull(row.source_url),
    verifiedAt: textOrNull(row.verified_at),
  };
}

/**
 * A game's methods: the parent's, in their order, each replaced by the game's own method of the
 * same slug; then the game's own methods whose slugs the parent does not have.
 */
export function inheritMethods(parent: readonly ShinyMethod[], own: readonly ShinyMethod[]): ShinyMethod[] {
  const ownBySlug = new Map(own.map((m) => [m.slug, m] as const));
  const parentSlugs = new Set(parent.map((m) => m.slug));
  return [...parent.map((m) => ownBySlug.get(m.slug) ?? m), ...own.filter((m) => !parentSlugs.has(m.slug))];
}

/** The methods of each game, in the order received; a slug met again in one game is left out. */
function methodsByGame(rows: unknown[]): Map<number, ShinyMethod[]> {
  const byGame = new Map<number, ShinyMethod[]>();
  for (const row of rows) {
    if (!isRecord(row) || !isId(row.game_id)) continue;
    const method = readShinyMethod(row);
    if (!method) continue;
    const list = byGame.get(row.game_id) ?? [];
    if (list.some((m) => m.slug === method.slug)) continue;
    list.push(method);
    byGame.set(row.game_id, list);
  }
  return byGame;
}

/**
 * The odds of every game, by game id. Fails with "Could not load games: …" or "Could not load
 * shiny methods: …".
 */
export async function loadGameOdds(client: Reader): Promise<Map<number, GameOdds>> {
  const [games, methods] = await Promise.all([
    client.from('games').select(catalogueColumns.oddsGames).order('id'),
    client.from('shiny_methods').select(catalogueColumns.shinyMethods).order('sort_order').order('id'),
  ]);
  if (games.error || !Array.isArray(games.data)) {
    throw new Error(`Could not load games: ${games.error?.message ?? 'no data'}`);
  }
  if (methods.error || !Array.isArray(methods.data)) {
    throw new Error(`Could not load shiny methods: ${methods.error?.message ?? 'no data'}`);
  }
  const own = methodsByGame(methods.data);
  const odds = new Map<number, GameOdds>();
  for (const game of games.data) {
    if (!isRecord(game) || !isId(game.id)) continue;
    // Only the parent's own methods are inherited, never what the parent inherits itself.
    const parent = isId(game.parent_game_id) ? (own.get(game.parent_game_id) ?? []) : [];
    odds.set(game.id, {
      base: baseOdds(game.base_shiny_odds),
      methods: inheritMethods(parent, own.get(game.id) ?? []),
      hasBreeding: game.has_breeding === true,
    });
  }
  return odds;
}
