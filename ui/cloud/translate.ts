// The desktop API serves named actions, not queries. These functions recognise the exact query
// shapes the app sends and name the action (or public catalogue read) that answers each; any
// other shape is not served.
import { breedableColumns, catalogueColumns, huntColumns, overlayColumns, tallyColumns } from './columns';
import type { QueryState, Row } from './queryBuilder';

export type CatalogueOp = 'game-catalog' | 'form-availability' | 'search-forms';

export interface CatalogueRead {
  op: CatalogueOp;
  /** Added to the path; possibly empty. */
  query: string;
  /** The member of the answer's data to take, or null for data itself. */
  key: string | null;
  range: readonly [number, number] | null;
}

export interface ActionCall {
  action: string;
  /** The JSON body; null when the action takes none. */
  body: Row | null;
}

/** Actions sent as GET without a body. */
export const getActions: ReadonlySet<string> = new Set(['list-hunts', 'list-overlays']);

/** The remote procedures: each names an action and renames its arguments to body keys. */
export const rpcActions: Readonly<Record<string, { action: string; args: Readonly<Record<string, string>> }>> = {
  bump_hunt: { action: 'bump-hunt', args: { p_id: 'hunt_id', p_delta: 'delta' } },
  add_hunt_time: { action: 'add-hunt-time', args: { p_id: 'hunt_id', p_seconds: 'seconds' } },
  add_hunt_tally: { action: 'add-hunt-tally', args: { p_hunt: 'hunt_id', p_form: 'form_id', p_step: 'step' } },
  track_hunt_tally: { action: 'track-hunt-tally', args: { p_hunt: 'hunt_id', p_form: 'form_id' } },
  set_hunt_count: { action: 'set-hunt-count', args: { p_id: 'hunt_id', p_count: 'count' } },
  log_phase: {
    action: 'log-phase',
    args: {
      p_hunt: 'hunt_id',
      p_form: 'form_id',
      p_nickname: 'nickname',
      p_ball: 'ball',
      p_gender: 'gender',
      p_caught_on: 'caught_on',
    },
  },
  create_overlay: { action: 'create-overlay', args: { p_name: 'name' } },
  new_overlay_link: { action: 'new-overlay-link', args: { p_id: 'overlay_id' } },
};

/** Each filter as operator "." column, joined by commas. */
export function filterSignature(state: QueryState): string {
  return state.filters.map(([operator, column]) => `${operator}.${column}`).join(',');
}

/** Each order as its column, with " desc" when descending, joined by commas. */
export function orderText(state: QueryState): string {
  return state.orders.map(([column, ascending]) => (ascending ? column : `${column} desc`)).join(',');
}

const isSafeInteger = (value: unknown): value is number => Number.isSafeInteger(value);

// A name search may not carry the characters that would change what the pattern matches.
const unsafeInSearch = /[%_,()*\\]/;

function filterValue(state: QueryState, i: number): unknown {
  return state.filters[i]?.[2];
}

const catalogueRead = (
  op: CatalogueOp,
  key: string | null,
  query = '',
  range: CatalogueRead['range'] = null,
): CatalogueRead => ({
  op,
  query,
  key,
  range,
});

export function translateCatalogueQuery(state: QueryState): CatalogueRead | null {
  if (state.verb !== 'select' || state.single) return null;
  const columns = state.columns;
  const sig = filterSignature(state);
  const order = orderText(state);
  const whole = state.limit === null && state.range === null;

  switch (state.table) {
    case 'games':
      if (sig !== '' || order !== 'id' || !whole) return null;
      if (columns === catalogueColumns.oddsGames) return catalogueRead('game-catalog', 'odds_games');
      if (columns === catalogueColumns.games) return catalogueRead('game-catalog', 'games');
      return null;
    case 'shiny_methods':
      return columns === catalogueColumns.shinyMethods && sig === '' && order === 'sort_order,id' && whole
        ? catalogueRead('game-catalog', 'shiny_methods')
        : null;
    case 'transfer_routes':
      return columns === catalogueColumns.transferRoutes && sig === '' && order === 'id' && whole
        ? catalogueRead('game-catalog', 'transfer_routes')
        : null;
    case 'game_coverage':
      return columns === catalogueColumns.gameCoverage && sig === '' && order === '' && whole
        ? catalogueRead('game-catalog', 'game_coverage')
        : null;
    case 'availability':
    case 'home_blocks':
      return translateFormAvailability(state, sig, order, whole);
    case 'forms':
      return translateFormSearch(state, sig, order);
    default:
      return null;
  }
}

/** The two reads of one form's availability: its availability rows and its home blocks. */
function translateFormAvailability(
  state: QueryState,
  sig: string,
  order: string,
  whole: boolean,
): CatalogueRead | null {
  const columns = state.columns;
  const formId = filterValue(state, 0);
  if (state.table === 'availability') {
    if (
      columns !== catalogueColumns.availability ||
      sig !== 'eq.form_id,eq.status' ||
      filterValue(state, 1) !== 'published' ||
      order !== 'id' ||
      state.limit !== null ||
      state.range === null ||
      !isSafeInteger(formId)
    )
      return null;
    return catalogueRead('form-availability', 'availability', `?form_id=${formId}`, state.range);
  }
  if (
    columns !== catalogueColumns.homeBlocks ||
    sig !== 'eq.form_id' ||
    !isSafeInteger(formId) ||
    order !== '' ||
    !whole
  )
    return null;
  return catalogueRead('form-availability', 'home_blocks', `?form_id=${formId}`);
}

function translateFormSearch(state: QueryState, sig: string, order: string): CatalogueRead | null {
  if (
    state.columns !== catalogueColumns.forms ||
    order !== 'species_id,sort_order' ||
    state.limit === null ||
    state.range !== null ||
    !sig.startsWith('eq.is_battle_only,') ||
    filterValue(state, 0) !== false
  )
    return null;
  const value = filterValue(state, 1);
  const limit = `&limit=${state.limit}`;
  if (sig === 'eq.is_battle_only,eq.species_id' && isSafeInteger(value)) {
    return { op: 'search-forms', query: `?species_id=${value}${limit}`, key: null, range: null };
  }
  if (sig === 'eq.is_battle_only,ilike.name' && typeof value === 'string') {
    if (value.length < 3 || !value.startsWith('%') || !value.endsWith('%')) return null;
    const inner = value.slice(1, -1);
    if (unsafeInSearch.test(inner)) return null;
    return { op: 'search-forms', query: `?name=${encodeURIComponent(inner)}${limit}`, key: null, range: null };
  }
  return null;
}

function sameList(value: unknown, expected: readonly string[]): boolean {
  return Array.isArray(value) && value.length === expected.length && value.every((v, i) => v === expected[i]);
}

function translateSelect(state: QueryState): ActionCall | null {
  const sig = filterSignature(state);
  const order = orderText(state);
  const plain = state.limit === null && !state.single && state.range === null;
  const value = filterValue(state, 0);
  switch (state.table) {
    case 'hunts':
      if (state.columns !== huntColumns) return null;
      if (
        sig === 'in.status' &&
        sameList(value, ['active', 'ended']) &&
        order === 'updated_at desc' &&
        state.limit === 300 &&
        !state.single &&
        state.range === null
      )
        return { action: 'list-hunts', body: null };
      if (sig === 'eq.phase_of' && order === 'phase_at,found_at' && plain)
        return { action: 'list-phases', body: { hunt_id: value } };
      return null;
    case 'hunt_tallies':
      return state.columns === tallyColumns && sig === 'in.hunt_id' && order === 'created_at' && plain
        ? { action: 'list-tallies', body: { hunt_ids: value } }
        : null;
    case 'species':
      return state.columns === breedableColumns &&
        sig === 'eq.id' &&
        order === '' &&
        state.single &&
        state.limit === null &&
        state.range === null
        ? { action: 'species-breedable', body: { species_id: value } }
        : null;
    case 'overlays':
      return state.columns === overlayColumns && sig === '' && order === 'created_at,id' && plain
        ? { action: 'list-overlays', body: null }
        : null;
    default:
      return null;
  }
}

function sameNames(record: Row, names: readonly string[]): boolean {
  const keys = Object.keys(record);
  return keys.length === names.length && names.every((n) => Object.hasOwn(record, n));
}

function pick(record: Row, names: readonly string[]): Row {
  const out: Row = {};
  for (const n of names) out[n] = record[n];
  return out;
}

function translateHuntUpdate(id: unknown, record: Row): ActionCall | null {
  const statusNames = ['status', 'found_at', 'caught_on', 'updated_at'];
  const editNames = ['method_name', 'odds', 'note', 'updated_at'];
  const detailNames = ['nickname', 'ball', 'gender', 'updated_at'];
  if (record.status === 'found' && sameNames(record, statusNames)) {
    return { action: 'mark-found', body: { hunt_id: id, ...pick(record, ['found_at', 'caught_on', 'updated_at']) } };
  }
  if (sameNames(record, editNames)) return { action: 'edit-hunt', body: { hunt_id: id, ...pick(record, editNames) } };
  if (sameNames(record, statusNames) && record.found_at === null && record.caught_on === null) {
    return { action: 'set-status', body: { hunt_id: id, ...pick(record, ['status', 'updated_at']) } };
  }
  if (sameNames(record, detailNames) || sameNames(record, [...detailNames, 'caught_on'])) {
    return { action: 'save-details', body: { hunt_id: id, ...record } };
  }
  return null;
}

function withoutUnset(record: Row | null): Row | null {
  if (record === null) return null;
  const out: Row = {};
  for (const [name, value] of Object.entries(record)) if (value !== undefined) out[name] = value;
  return out;
}

function translateWrite(state: QueryState): ActionCall | null {
  const record = withoutUnset(state.values);
  if (state.orders.length > 0 || state.limit !== null || state.range !== null || state.single) return null;
  if (state.verb === 'insert') {
    return state.table === 'hunts' && state.filters.length === 0 && state.returning === null && record !== null
      ? { action: 'create-hunt', body: record }
      : null;
  }
  if (state.filters.length !== 1) return null;
  const [operator, column, id] = state.filters[0];
  if (operator !== 'eq' || column !== 'id' || id === null || id === undefined) return null;
  if (state.verb === 'delete') {
    if (state.returning !== null) return null;
    if (state.table === 'hunts') return { action: 'delete-hunt', body: { hunt_id: id } };
    if (state.table === 'overlays') return { action: 'delete-overlay', body: { overlay_id: id } };
    return null;
  }
  if (state.returning !== 'id' || record === null) return null;
  // The row named by the filter is the one changed, whatever the record holds.
  if (state.table === 'overlays') {
    const body: Row = { overlay_id: id };
    for (const [name, value] of Object.entries(record)) if (name !== 'overlay_id') body[name] = value;
    return { action: 'update-overlay', body };
  }
  if (state.table === 'hunts') return translateHuntUpdate(id, record);
  return null;
}

export function translateQuery(state: QueryState): ActionCall | null {
  if (state.verb === 'select') return translateSelect(state);
  if (state.verb === null) return null;
  return translateWrite(state);
}

export function translateRpc(name: string, args: Row = {}): ActionCall | null {
  if (!Object.hasOwn(rpcActions, name)) return null;
  const { action, args: renames } = rpcActions[name];
  const body: Row = {};
  for (const [arg, value] of Object.entries(args)) {
    if (value === undefined) continue;
    if (!Object.hasOwn(renames, arg)) return null;
    body[renames[arg]] = value;
  }
  return { action, body };
}
