// Reading a species name out of some recognised text: a fuzzy comparison with every species
// name that answers only a unique best match.
import { editDistanceWithin, nameKey } from './textMatch';

export interface SpeciesIndexEntry {
  speciesId: number;
  /** The name's species-name key, e.g. NIDORANF for Nidoran♀ or MRMIME for Mr. Mime. */
  key: string;
}

export interface SpeciesIndex {
  names: readonly SpeciesIndexEntry[];
}

/** The index of a list of names, in the same order; ♀ and ♂ are keyed as F and M. */
export function buildSpeciesIndex(names: readonly { speciesId: number; name: string }[]): SpeciesIndex {
  return {
    names: names.map(({ speciesId, name }) => ({
      speciesId,
      key: nameKey(name.replace('\u2640', 'F').replace('\u2642', 'M')),
    })),
  };
}

const shortestKey = 3;
// Names of up to this many characters allow one edit; longer ones two.
const shortName = 6;
// A read with one stray character at its end scores this, better than any real edit.
const strayEnd = 0.5;

// The answer depends only on the key and the index, and the same lines are read tick after tick.
const remembered = new WeakMap<SpeciesIndex, Map<string, number | null>>();
const mostRemembered = 20_000;

/** The species whose key is the unique best fuzzy match of a species-name key, or null. */
export function matchSpeciesKey(key: string, index: SpeciesIndex): number | null {
  if (key.length < shortestKey) return null;
  let memo = remembered.get(index);
  if (!memo) {
    memo = new Map();
    remembered.set(index, memo);
  }
  const known = memo.get(key);
  if (known !== undefined) return known;

  const trimmed = key.slice(0, -1);
  let best: number | null = null;
  let bestDistance = Infinity;
  let tied = false;
  for (const entry of index.names) {
    const name = entry.key;
    if (Math.abs(key.length - name.length) > 1) continue;
    const limit = name.length <= shortName ? 1 : 2;
    let distance = editDistanceWithin(key, name, limit);
    if (key.length > name.length) distance = Math.min(distance, editDistanceWithin(trimmed, name, limit) + strayEnd);
    if (distance > limit) continue;
    if (distance < bestDistance) {
      best = entry.speciesId;
      bestDistance = distance;
      tied = false;
    } else if (distance === bestDistance) {
      tied = true;
    }
  }
  const answer = best !== null && !tied ? best : null;
  if (memo.size >= mostRemembered) memo.clear();
  memo.set(key, answer);
  return answer;
}

/** The species id that a text names (its unique best match among the index's names), or null. */
export function matchSpecies(text: string, index: SpeciesIndex): number | null {
  return matchSpeciesKey(nameKey(text), index);
}
