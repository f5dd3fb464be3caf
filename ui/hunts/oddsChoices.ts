// The choices of the new-hunt screen: the games a form can be hunted in, and the "How you're
// hunting" entries of one game with the modifiers the user has ticked.
import { rowEnded, type AvailabilityData, type RowConditions } from './availability';
import { encounterGroups, encounterLabels, isBaseDenominator, type OddsGroup, type OddsLine } from './oddsArithmetic';
import type { GameOdds } from './oddsCatalogue';

/** One of the form's open availability rows in a game. */
export interface ChoiceRow {
  method: string;
  location: string | null;
  shinyStatus: string;
  conditions: RowConditions;
}

/** A game's odds with the form's open rows there. */
export type GameChoiceOdds = GameOdds & { rows: ChoiceRow[] };

export interface GameChoice {
  id: number;
  slug: string;
  name: string;
  /** Null when the game has no usable odds or the form has no open row there. */
  odds: GameChoiceOdds | null;
  /** The note of the form's HOME block for this game, or null. */
  homeBlock: string | null;
}

export interface MethodChoice {
  /** Encounter method, ":", and the line's slug or `base`. */
  key: string;
  slug: string | null;
  name: string;
  /** The odds denominator, unrounded. */
  odds: number;
  detail: string | null;
}

// Newest release first; games without a release date after every dated one; then by slug.
function compareGames(a: AvailabilityData['games'][number], b: AvailabilityData['games'][number]): number {
  const ad = a.releaseDate ?? '';
  const bd = b.releaseDate ?? '';
  if (ad !== bd) {
    if (ad === '') return 1;
    if (bd === '') return -1;
    return ad < bd ? 1 : -1;
  }
  return a.slug.localeCompare(b.slug);
}

/**
 * Every game of the catalogue for a form, newest first, each with its odds and the form's rows
 * that are still open at `now` (milliseconds since the epoch), or null odds when there are none.
 */
export function gameChoices(data: AvailabilityData, odds: ReadonlyMap<number, GameOdds>, now: number): GameChoice[] {
  const open = new Map<number, ChoiceRow[]>();
  for (const row of data.rows) {
    if (rowEnded(row, now)) continue;
    const kept = open.get(row.gameId) ?? [];
    kept.push({ method: row.method, location: row.location, shinyStatus: row.shinyStatus, conditions: row.conditions });
    open.set(row.gameId, kept);
  }
  return [...data.games].sort(compareGames).map((game) => {
    const gameOdds = odds.get(game.id);
    const rows = open.get(game.id);
    // A game whose base odds the arithmetic refuses is offered with the user's own odds only.
    const usable = gameOdds && isBaseDenominator(gameOdds.base) && rows;
    return {
      id: game.id,
      slug: game.slug,
      name: game.name,
      odds: usable ? { ...gameOdds, rows } : null,
      homeBlock: data.homeBlocks.find((b) => b.gameId === game.id)?.note ?? null,
    };
  });
}

function groupLabel(group: OddsGroup): string {
  if (group.encounter === 'egg') return 'Breeding';
  if (group.starter) return 'Starter';
  return encounterLabels[group.encounter] ?? group.encounter;
}

const lowerFirst = (text: string) => text.charAt(0).toLowerCase() + text.slice(1);

function detailOf(line: OddsLine): string | null {
  const parts = [line.upTo ? 'at its best' : null, line.counterNote, line.scope].filter((p): p is string => !!p);
  return parts.length > 0 ? parts.join(' · ') : null;
}

/**
 * The "How you're hunting" entries of a game, every odds line of every encounter group in order.
 * None without a game or without odds; the user's own odds are the screen's own entry.
 */
export function methodChoices(
  choice: GameChoice | null,
  tickedSlugs: readonly string[],
  breedable: boolean,
): MethodChoice[] {
  const odds = choice?.odds;
  if (!odds || !isBaseDenominator(odds.base)) return [];
  const groups = encounterGroups(odds.base, odds.methods, odds.rows, tickedSlugs, breedable && odds.hasBreeding);
  return groups.flatMap((group) =>
    group.lines.map((line) => ({
      key: `${group.encounter}:${line.slug ?? 'base'}`,
      slug: line.slug,
      name: line.slug === null ? `${groupLabel(group)}, ${lowerFirst(line.name)}` : line.name,
      odds: line.denominator,
      detail: detailOf(line),
    })),
  );
}
