// The species table built into the app: the 1,025 species names in national Pokédex order, which
// species each catalogue form belongs to, each species' default form, and the games' reading
// profiles. The names, forms and defaults come from data/species.json, which
// tools/catalogue/generate.py writes in the same run as the stand-in site's catalogue, so form ids
// agree with the ones hunts and tallies carry. Nothing here changes while the app runs.
import speciesJson from '../data/species.json?raw';
import { readingProfiles, type GameReadingProfile } from './profileData';
import { buildSpeciesIndex, type SpeciesIndex } from './speciesMatch';

export interface SpeciesName {
  speciesId: number;
  /** The English display name, punctuation and all: "Farfetch’d", "Nidoran♀", "Type: Null". */
  name: string;
}

export interface SpeciesTable {
  names: readonly SpeciesName[];
  /** Form id written in decimal → the species it belongs to. A missing key means "not known". */
  formSpecies: ReadonlyMap<string, number>;
  /** Species id written in decimal → its default form id. A missing key means "not known". */
  defaultForm: ReadonlyMap<string, number>;
  /** Game slug → the game's reading profile. */
  games: ReadonlyMap<string, GameReadingProfile>;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
const isId = (v: unknown): v is number => typeof v === 'number' && Number.isSafeInteger(v) && v >= 1;

function readNames(value: unknown): SpeciesName[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry: unknown) =>
    isRecord(entry) && isId(entry.speciesId) && typeof entry.name === 'string' && entry.name !== ''
      ? [{ speciesId: entry.speciesId, name: entry.name }]
      : [],
  );
}

function readIdMap(value: unknown): Map<string, number> {
  const map = new Map<string, number>();
  if (!isRecord(value)) return map;
  for (const [key, id] of Object.entries(value)) {
    if (/^[1-9][0-9]*$/.test(key) && isId(id)) map.set(key, id);
  }
  return map;
}

/** The table from the generated data's text; entries that do not read are left out. */
export function readSpeciesTable(text: string, games: ReadonlyMap<string, GameReadingProfile>): SpeciesTable {
  let data: unknown = null;
  try {
    data = JSON.parse(text);
  } catch {
    // A broken data file leaves an empty table: nothing reads as a species.
  }
  const record = isRecord(data) ? data : {};
  return {
    names: readNames(record.names),
    formSpecies: readIdMap(record.formSpecies),
    defaultForm: readIdMap(record.defaultForm),
    games,
  };
}

export const speciesTable: SpeciesTable = readSpeciesTable(speciesJson, readingProfiles);

/** The name index of `speciesTable`, built once and shared by every reader. */
export const speciesIndex: SpeciesIndex = buildSpeciesIndex(speciesTable.names);
