// What the new-hunt screen loads for a picked form: the games it can be hunted in, with their odds,
// and whether its species can be bred. The odds of every game are read once per run and shared by
// every use of the screen; a failed read is forgotten, so the next pick reads them again.
import { breedableColumns } from '../cloud/columns';
import type { DataClient } from '../cloud/dataClient';
import { isRecord } from '../cloud/request';
import { loadFormAvailability } from './availability';
import { gameChoices, loadGameOdds, type GameChoice, type GameOdds } from './odds';

export interface HuntChoices {
  games: GameChoice[];
  breedable: boolean;
}

/** What a load reads with: the catalogue and the user's species reads. */
export type ChoicesReader = Pick<DataClient, 'from'>;

// One map per client; the app has one client, so the odds are read once per run.
const gameOddsOf = new WeakMap<ChoicesReader, Promise<Map<number, GameOdds>>>();

export function sharedGameOdds(client: ChoicesReader): Promise<Map<number, GameOdds>> {
  let loading = gameOddsOf.get(client);
  if (!loading) {
    const started = loadGameOdds(client);
    gameOddsOf.set(client, started);
    started.catch(() => {
      if (gameOddsOf.get(client) === started) gameOddsOf.delete(client);
    });
    loading = started;
  }
  return loading;
}

/** Whether the species can be bred; no when the read fails or finds no species. */
export async function readBreedable(client: ChoicesReader, speciesId: number): Promise<boolean> {
  try {
    const result = await client.from('species').select(breedableColumns).eq('id', speciesId).maybeSingle();
    return !result.error && isRecord(result.data) && result.data.breedable === true;
  } catch {
    return false;
  }
}

/** The load message of the new-hunt screen, for any failure of a load. */
export const loadFailedText = "Couldn't load the games for this Pokémon. Check your connection and try again.";

/**
 * The games of a form and its species' breeding, all three reads at once. Fails (with the load
 * message) when the availability or the game odds cannot be read, or cannot be made into games.
 */
export async function loadHuntChoices(
  client: ChoicesReader,
  form: { id: number; dex: number },
  now: () => number,
): Promise<HuntChoices> {
  try {
    const [availability, odds, breedable] = await Promise.all([
      loadFormAvailability(client, form.id),
      sharedGameOdds(client),
      readBreedable(client, form.dex),
    ]);
    return { games: gameChoices(availability, odds, now()), breedable };
  } catch {
    throw new Error(loadFailedText);
  }
}

/** The game chosen after a load: the first with odds, else the first, else none. */
export function firstGame(games: readonly GameChoice[]): number | null {
  return (games.find((g) => g.odds !== null) ?? games[0])?.id ?? null;
}
