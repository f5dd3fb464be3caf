// A catalogue reader for the tests that must inject a fault or a malformed record. Every query goes
// through the data client's own translation, so a shape the website would not serve fails the test.
import { ok, type DataResult } from '../cloud/dataResult';
import { newQueryState, QueryBuilder, type QueryState } from '../cloud/queryBuilder';
import { translateCatalogueQuery, type CatalogueRead } from '../cloud/translate';

export type Answer = (read: CatalogueRead) => DataResult | Promise<DataResult>;

export function fakeReader(answer: Answer) {
  const reads: CatalogueRead[] = [];
  const run = async (state: QueryState): Promise<DataResult> => {
    const read = translateCatalogueQuery(state);
    if (!read) throw new Error(`not a catalogue read: ${JSON.stringify(state)}`);
    reads.push(read);
    return answer(read);
  };
  return { reader: { from: (table: string) => new QueryBuilder(newQueryState(table), run) }, reads };
}

/** Answers each read with the list its key names, sliced to its range like the client does. */
export function catalogueAnswer(lists: Record<string, unknown[]>, faults: Record<string, DataResult> = {}): Answer {
  return (read) => {
    const key = read.key ?? '';
    if (faults[key]) return faults[key];
    const list = lists[key] ?? [];
    return ok(read.range ? list.slice(read.range[0], read.range[1] + 1) : list);
  };
}
