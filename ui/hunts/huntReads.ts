// The three reads of hunt data, each in the exact shape the data client serves, and a pager for
// lists longer than one page.
import { huntColumns, tallyColumns } from '../cloud/columns';
import type { DataClient } from '../cloud/dataClient';
import type { DataResult } from '../cloud/dataResult';
import { huntFromRow, tallyFromRow, type Hunt, type Tally } from '../model/huntRecords';

type Reads = Pick<DataClient, 'from'>;

export const huntListLimit = 300;
export const pageSize = 1000;

/** Rows of a successful read mapped by `read`, leaving out rows it refuses; null on failure. */
function mapped<T>(result: DataResult, read: (row: unknown) => T | null): T[] | null {
  if (result.error || !Array.isArray(result.data)) return null;
  const out: T[] = [];
  for (const row of result.data) {
    const record = read(row);
    if (record) out.push(record);
  }
  return out;
}

/** The active and ended hunts, most recently updated first; null when the read failed. */
export async function readHuntList(client: Reads): Promise<Hunt[] | null> {
  const result = await client
    .from('hunts')
    .select(huntColumns)
    .in('status', ['active', 'ended'])
    .order('updated_at', { ascending: false })
    .limit(huntListLimit);
  return mapped(result, huntFromRow);
}

/** The tallies of these hunts, oldest first; null when the read failed. */
export async function readTallies(client: Reads, huntIds: readonly string[]): Promise<Tally[] | null> {
  const result = await client
    .from('hunt_tallies')
    .select(tallyColumns)
    .in('hunt_id', [...huntIds])
    .order('created_at', { ascending: true });
  return mapped(result, tallyFromRow);
}

/** The phases logged during a hunt, in the order they were met; null when the read failed. */
export async function readPhases(client: Reads, huntId: string): Promise<Hunt[] | null> {
  const result = await client
    .from('hunts')
    .select(huntColumns)
    .eq('phase_of', huntId)
    .order('phase_at', { ascending: true })
    .order('found_at', { ascending: true });
  return mapped(result, huntFromRow);
}

/**
 * Reads a list page by page (rows `from` to `to`, both inclusive) until a page holds fewer than
 * 1000 rows. Fails with "Could not load {what}: {message}" at the first failed page.
 */
export async function loadAllPages(
  what: string,
  readPage: (from: number, to: number) => PromiseLike<DataResult>,
): Promise<unknown[]> {
  const rows: unknown[] = [];
  for (let first = 0; ; first += pageSize) {
    const page = await readPage(first, first + pageSize - 1);
    if (page.error || !Array.isArray(page.data)) {
      throw new Error(`Could not load ${what}: ${page.error?.message ?? 'no data'}`);
    }
    rows.push(...page.data);
    if (page.data.length < pageSize) return rows;
  }
}
