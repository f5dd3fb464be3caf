// Where and how one Pokémon form can be met, per game: its published availability rows, every
// game of the catalogue, the transfer routes, which games have availability data, and the games
// the form cannot be moved to HOME from. `rowEnded` decides which rows are still open.
import { catalogueColumns } from '../cloud/columns';
import type { DataClient } from '../cloud/dataClient';
import type { DataResult } from '../cloud/dataResult';
import { isRecord } from '../cloud/request';
import { loadAllPages } from './huntReads';

/** The encounter methods, in the one order used everywhere. */
export const encounterMethods = [
  'wild',
  'static',
  'gift',
  'raid',
  'outbreak',
  'egg',
  'evolution',
  'trade',
  'event_distribution',
  'research',
  'transfer',
] as const;

/** The keys of a row's conditions that the app reads; anything else is kept as stored. */
export interface RowConditions {
  /** `closed` ends the row. */
  access?: unknown;
  /** true for a starter gift. */
  starter?: unknown;
  /** The how-tags of the place. */
  how?: unknown;
  [key: string]: unknown;
}

export interface AvailabilityRow {
  id: number;
  formId: number;
  gameId: number;
  /** One of `encounterMethods` as the catalogue stores it. */
  method: string;
  location: string | null;
  conditions: RowConditions;
  versionExclusive: unknown;
  /** `available` and `boosted` mean the shiny can be had. */
  shinyStatus: string;
  windowStart: string | null;
  windowEnd: string | null;
  windowTzMode: unknown;
  kind: unknown;
  sourceUrl: unknown;
  verifiedAt: unknown;
  origin: unknown;
  reviewedAt: unknown;
  regions: unknown;
  areas: unknown;
}

export interface AvailabilityGame {
  id: number;
  slug: string;
  name: string;
  platform: unknown;
  status: unknown;
  versions: unknown;
  parentGameId: number | null;
  /** YYYY-MM-DD, compared as text; null when the catalogue has none. */
  releaseDate: string | null;
}

export interface TransferRoute {
  fromGameId: number | null;
  /** `home` for a route to HOME. */
  toTarget: string | null;
  via: unknown;
  windowEnd: string | null;
}

export interface HomeBlock {
  gameId: number;
  /** Shown to the user. */
  note: string;
}

export interface AvailabilityData {
  /** The form's published rows, by id. */
  rows: AvailabilityRow[];
  /** Every game of the catalogue, by id. */
  games: AvailabilityGame[];
  /** Every transfer route, by id. */
  routes: TransferRoute[];
  /** The games that have availability data, in the order received. */
  coveredGameIds: number[];
  homeBlocks: HomeBlock[];
}

type Reader = Pick<DataClient, 'from'>;

const isId = (value: unknown): value is number => Number.isSafeInteger(value);
const text = (value: unknown): string | null => (typeof value === 'string' ? value : null);
const idOrNull = (value: unknown): number | null => (isId(value) ? value : null);

function availabilityRow(row: unknown): AvailabilityRow | null {
  if (!isRecord(row) || !isId(row.id) || !isId(row.form_id) || !isId(row.game_id) || typeof row.method !== 'string') {
    return null;
  }
  return {
    id: row.id,
    formId: row.form_id,
    gameId: row.game_id,
    method: row.method,
    location: text(row.location),
    conditions: isRecord(row.conditions) ? row.conditions : {},
    versionExclusive: row.version_exclusive,
    shinyStatus: text(row.shiny_status) ?? '',
    windowStart: text(row.window_start),
    windowEnd: text(row.window_end),
    windowTzMode: row.window_tz_mode,
    kind: row.kind,
    sourceUrl: row.source_url,
    verifiedAt: row.verified_at,
    origin: row.origin,
    reviewedAt: row.reviewed_at,
    regions: row.regions,
    areas: row.areas,
  };
}

function availabilityGame(row: unknown): AvailabilityGame | null {
  if (!isRecord(row) || !isId(row.id)) return null;
  return {
    id: row.id,
    slug: text(row.slug) ?? '',
    name: text(row.name) ?? text(row.slug) ?? '',
    platform: row.platform,
    status: row.status,
    versions: row.versions,
    parentGameId: idOrNull(row.parent_game_id),
    releaseDate: text(row.release_date),
  };
}

function transferRoute(row: unknown): TransferRoute | null {
  if (!isRecord(row)) return null;
  return {
    fromGameId: idOrNull(row.from_game_id),
    toTarget: text(row.to_target),
    via: row.via,
    windowEnd: text(row.window_end),
  };
}

function homeBlock(row: unknown): HomeBlock | null {
  if (!isRecord(row) || !isId(row.game_id) || typeof row.note !== 'string') return null;
  return { gameId: row.game_id, note: row.note };
}

function coveredGameIds(rows: unknown[]): number[] {
  const covered: number[] = [];
  for (const row of rows) {
    if (!isRecord(row) || !isId(row.game_id)) continue;
    const wild = typeof row.wild_rows === 'number' ? row.wild_rows : 0;
    if (wild > 0) covered.push(row.game_id);
  }
  return covered;
}

function mapRows<T>(rows: unknown[], read: (row: unknown) => T | null): T[] {
  const out: T[] = [];
  for (const row of rows) {
    const value = read(row);
    if (value !== null) out.push(value);
  }
  return out;
}

const messageOf = (result: DataResult) => result.error?.message ?? 'no data';

/** The list a read answered, or the load's failure text. */
function listOf(what: string, result: DataResult): unknown[] {
  if (result.error || !Array.isArray(result.data)) throw new Error(`Could not load ${what}: ${messageOf(result)}`);
  return result.data;
}

/**
 * Loads everything the catalogue knows of where one form can be met. Fails with the first of
 * "Could not load availability: …" (at once, on a failed page), then games, transfer routes, game
 * coverage and HOME blocks, in that order.
 */
export async function loadFormAvailability(client: Reader, formId: number): Promise<AvailabilityData> {
  const columns = catalogueColumns;
  const rows = loadAllPages('availability', (first, last) =>
    client
      .from('availability')
      .select(columns.availability)
      .eq('form_id', formId)
      .eq('status', 'published')
      .order('id')
      .range(first, last),
  );
  const others = Promise.all([
    client.from('games').select(columns.games).order('id'),
    client.from('transfer_routes').select(columns.transferRoutes).order('id'),
    client.from('game_coverage').select(columns.gameCoverage),
    client.from('home_blocks').select(columns.homeBlocks).eq('form_id', formId),
  ]);
  // A failed page ends the load at once; the other reads never fail by throwing.
  const [rowList, [games, routes, coverage, blocks]] = await Promise.all([rows, others]);
  return {
    rows: mapRows(rowList, availabilityRow),
    games: mapRows(listOf('games', games), availabilityGame),
    routes: mapRows(listOf('transfer routes', routes), transferRoute),
    coveredGameIds: coveredGameIds(listOf('game coverage', coverage)),
    homeBlocks: mapRows(listOf('HOME blocks', blocks), homeBlock),
  };
}

/**
 * Whether a row is no longer open at `now` (milliseconds since the epoch): closed access, or a
 * window end at or before now. The window end is read as an instant whatever its time-zone mode
 * says; the window start decides nothing here.
 */
export function rowEnded(row: Pick<AvailabilityRow, 'conditions' | 'windowEnd'>, now: number): boolean {
  if (row.conditions.access === 'closed') return true;
  if (row.windowEnd === null) return false;
  return now >= Date.parse(row.windowEnd);
}
