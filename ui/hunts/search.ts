// Finding a Pokémon form by name or national dex number through the catalogue's form search.
import { catalogueColumns } from '../cloud/columns';
import type { DataClient } from '../cloud/dataClient';

/** One form the search found. */
export interface FormSearchHit {
  /** The form's id. */
  id: number;
  name: string;
  slug: string;
  /** The species' national dex number. */
  dex: number;
  speciesSlug: string;
  /** The number of the form's picture: its own Pokémon number, else the species'. */
  pokemonId: number;
  isDefault: boolean;
}

/** What a search looks for once its text is cleaned: forms of one species, or forms by name. */
export type FormQuery = { kind: 'dex'; dex: number } | { kind: 'name'; text: string } | null;

// Characters the search never sends: they are wildcards or separators of the catalogue's query
// language, and a name holding any of them could not be searched for.
const unsafeCharacters = /[%_,()*\\]/g;
const dexNumber = /^#?(\d{1,4})$/;

/**
 * Cleans a typed text and says what it searches for: 1 to 4 digits (after an optional "#") are a
 * dex number, anything else part of a name. Null when nothing is left to search for.
 */
export function formQuery(typed: string): FormQuery {
  const text = typed.trim().replace(unsafeCharacters, '');
  if (text === '') return null;
  const dex = dexNumber.exec(text);
  if (!dex) return { kind: 'name', text };
  const number = Number(dex[1]);
  // There is no Pokémon number 0: nothing to find.
  return number === 0 ? null : { kind: 'dex', dex: number };
}

/** Whether a typed text is worth a search: two characters or more, or a number. */
export function worthSearching(typed: string): boolean {
  const trimmed = typed.trim();
  return trimmed.length >= 2 || /^\d+$/.test(trimmed);
}

const isWhole = (value: unknown): value is number => typeof value === 'number' && Number.isSafeInteger(value);
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null;

/** A form row of the search as a hit; null for a row that is not one. */
export function readFormSearchHit(row: unknown): FormSearchHit | null {
  if (!isObject(row) || !isObject(row.species)) return null;
  const { id, name, slug, is_default, pokemon_id, species } = row;
  if (!isWhole(id) || typeof name !== 'string' || typeof slug !== 'string') return null;
  if (!isWhole(species.id) || typeof species.slug !== 'string') return null;
  if (pokemon_id !== null && pokemon_id !== undefined && !isWhole(pokemon_id)) return null;
  return {
    id,
    name,
    slug,
    dex: species.id,
    speciesSlug: species.slug,
    pokemonId: pokemon_id ?? species.id,
    isDefault: is_default === true,
  };
}

/**
 * The forms that match a typed text, battle-only forms left out, by species and then by the forms'
 * own order, at most `limit`. Fails with a text to show when the catalogue can't be read.
 */
export async function searchForms(client: DataClient, text: string, limit = 8): Promise<FormSearchHit[]> {
  const query = formQuery(text);
  if (!query) return [];
  const forms = client.from('forms').select(catalogueColumns.forms).eq('is_battle_only', false);
  const matching = query.kind === 'dex' ? forms.eq('species_id', query.dex) : forms.ilike('name', `%${query.text}%`);
  const result = await matching.order('species_id').order('sort_order').limit(limit);
  if (result.error) throw `Could not search Pokémon: ${result.error.message}`;
  const rows = Array.isArray(result.data) ? result.data : [];
  return rows.map(readFormSearchHit).filter((hit): hit is FormSearchHit => hit !== null);
}
