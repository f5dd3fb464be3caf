// What the new-hunt form reads as: the odds lines it offers, the one that stays chosen, and the
// hunt its fields describe, or the text of the first field to mend.
import { huntLimits } from '../model/huntRecords';
import type { NewHunt } from './huntOperations';
import { methodChoices, type GameChoice, type MethodChoice } from './odds';
import type { FormSearchHit } from './search';

/** The key of the "Your own odds" entry. */
export const ownOddsKey = 'custom';
export const ownOddsName = 'Your own odds';

const grouping = new Intl.NumberFormat('en-GB', { maximumFractionDigits: 0 });

export const newHuntTexts = {
  chooseGame: 'Choose a game.',
  odds: `Enter odds as "1 in" a number from ${grouping.format(huntLimits.oddsMin)} to ${grouping.format(huntLimits.oddsMax)}.`,
  carriedIn: 'Enter the encounters so far as a whole number.',
} as const;

/** The entry that stays chosen: the chosen key while it is offered, else the first, else own odds. */
export function chosenMethodKey(key: string | null, choices: readonly MethodChoice[]): string {
  if (key === ownOddsKey || (key !== null && choices.some((c) => c.key === key))) return key;
  return choices[0]?.key ?? ownOddsKey;
}

export function safeMethodChoices(
  game: GameChoice | null,
  ticked: readonly string[],
  breedable: boolean,
): MethodChoice[] {
  try {
    return methodChoices(game, ticked, breedable);
  } catch {
    // Odds the arithmetic refuses leave the user's own odds as the only way.
    return [];
  }
}

export interface NewHuntFields {
  picked: FormSearchHit | null;
  game: GameChoice | null;
  /** The key of the chosen odds line. */
  chosen: string;
  choices: readonly MethodChoice[];
  ownOdds: string;
  carriedIn: string;
}

type Method = Pick<NewHunt, 'odds' | 'methodName' | 'methodSlug'>;

/** The chosen odds line, or the user's own odds as typed; null when those are out of bounds. */
function methodOf({ chosen, choices, ownOdds }: NewHuntFields): Method | null {
  if (chosen !== ownOddsKey) {
    const choice = choices.find((c) => c.key === chosen)!;
    return { odds: choice.odds, methodName: choice.name, methodSlug: choice.slug };
  }
  // An empty field reads as 0, which is below the least odds.
  const odds = ownOdds.trim() === '' ? 0 : Number(ownOdds);
  if (!Number.isInteger(odds) || odds < huntLimits.oddsMin || odds > huntLimits.oddsMax) return null;
  return { odds, methodName: ownOddsName, methodSlug: null };
}

/** The hunt the form describes, or the text that says what to mend first. */
export function readNewHunt(fields: NewHuntFields): NewHunt | string {
  const { picked, game } = fields;
  if (!picked || !game) return newHuntTexts.chooseGame;
  const method = methodOf(fields);
  if (method === null) return newHuntTexts.odds;
  const carried = fields.carriedIn.trim() === '' ? 0 : Number(fields.carriedIn);
  if (!Number.isInteger(carried) || carried < 0 || carried > huntLimits.countMax) return newHuntTexts.carriedIn;
  const { methodSlug, methodName, odds } = method;
  return { formId: picked.id, gameId: game.id, methodSlug, methodName, odds, carriedIn: carried };
}
