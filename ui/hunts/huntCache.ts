// The hunt list and tallies last read from the site, kept in the settings file per signed-in user,
// so a start without the site (offline, or a site slow to answer, or a keyring still locked) shows
// them and counts on them until the site answers. They are kept in the rows' own shape and read
// back through the same readers as the site's answers, so a damaged copy loses only its damaged rows.
import { huntFromRow, tallyFromRow, type Hunt, type HuntTally } from '../model/huntRecords';

/** The settings-file key of a user's copy of the hunt list. */
export const huntsKey = (userId: string) => `hunts:${userId}`;

/** The settings-file key of the user last signed in on this computer. */
export const lastUserKey = 'user';

export interface SavedHuntList {
  hunts: Hunt[];
  ended: Hunt[];
  /** Null when the tallies had not loaded when the list was kept. */
  tallies: ReadonlyMap<string, HuntTally[]> | null;
}

function huntRow(h: Hunt): Record<string, unknown> {
  return {
    id: h.id,
    form_id: h.formId,
    game_id: h.gameId,
    method_slug: h.methodSlug,
    method_name: h.methodName,
    odds: h.odds,
    count: h.count,
    count_start: h.countStart,
    count_known: h.countKnown,
    time_spent: h.timeSpent,
    phase_of: h.phaseOf,
    phase_at: h.phaseAt,
    status: h.status,
    note: h.note,
    nickname: h.nickname,
    ball: h.ball,
    gender: h.gender,
    caught_on: h.caughtOn,
    started_at: h.startedAt,
    found_at: h.foundAt,
    updated_at: h.updatedAt,
    forms: {
      name: h.label.formName,
      slug: h.label.formSlug,
      is_default: h.label.formSlug === null,
      pokemon_id: h.label.pokemonId,
      species: { id: h.label.pokemonId, slug: h.label.speciesSlug },
    },
    games: { name: h.label.gameName, slug: h.label.gameSlug },
  };
}

function tallyRow(huntId: string, t: HuntTally): Record<string, unknown> {
  return {
    hunt_id: huntId,
    form_id: t.formId,
    count: t.count,
    forms: { name: t.formName, pokemon_id: t.pokemonId, species: { id: t.pokemonId } },
  };
}

/** The stored form of a hunt list: the active and ended rows, and the tallies' rows when loaded. */
export function storedHuntList(list: SavedHuntList): unknown {
  const tallies = list.tallies && [...list.tallies].flatMap(([huntId, ts]) => ts.map((t) => tallyRow(huntId, t)));
  return { hunts: [...list.hunts, ...list.ended].map(huntRow), tallies };
}

const rowsOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

/** The list a stored value describes, or null when it holds none. */
export function readSavedHuntList(stored: unknown): SavedHuntList | null {
  if (typeof stored !== 'object' || stored === null || !Array.isArray((stored as { hunts?: unknown }).hunts))
    return null;
  const { hunts: huntRows, tallies: tallyRows } = stored as { hunts: unknown[]; tallies?: unknown };
  const all = huntRows.map(huntFromRow).filter((h): h is Hunt => h !== null);
  const hunts = all.filter((h) => h.status === 'active');
  const ended = all.filter((h) => h.status === 'ended');
  if (!Array.isArray(tallyRows)) return { hunts, ended, tallies: null };
  const active = new Set(hunts.map((h) => h.id));
  const tallies = new Map<string, HuntTally[]>();
  for (const row of rowsOf(tallyRows)) {
    const tally = tallyFromRow(row);
    if (!tally || !active.has(tally.huntId)) continue;
    const { huntId, ...rest } = tally;
    tallies.set(huntId, [...(tallies.get(huntId) ?? []), rest]);
  }
  return { hunts, ended, tallies };
}

/** The user id a stored value names, or null. */
export function readLastUser(stored: unknown): string | null {
  return typeof stored === 'string' && stored !== '' ? stored : null;
}
