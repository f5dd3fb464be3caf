// Every query and procedure call the app's features send, written as they write them, with the
// request each must become. The translator's unit tests and the tests against a real website
// both run this one list, so a drift of one character in a caller's shape fails a test.
import { catalogueColumns, huntColumns, overlayColumns, tallyColumns } from './columns';
import type { DataClient } from './dataClient';
import type { DataResult } from './dataResult';

export interface ShapeIds {
  hunt: string;
  otherHunt: string;
  overlay: string;
  game: number;
  form: number;
  species: number;
}

export interface ExpectedRequest {
  method: 'GET' | 'POST';
  /** The path and query below /api/desktop/data/. */
  path: string;
  /** The JSON body of a POST. */
  body?: unknown;
  /** Catalogue reads are public: no authorization header. */
  public?: boolean;
}

export interface ShapeCase {
  name: string;
  send: (client: DataClient, ids: ShapeIds) => PromiseLike<DataResult>;
  request: (ids: ShapeIds) => ExpectedRequest;
}

const when = '2025-06-01T12:00:00.000Z';

export const shapeCases: ShapeCase[] = [
  // Hunt and tally reads.
  {
    name: 'hunt list',
    send: (c) =>
      c
        .from('hunts')
        .select(huntColumns)
        .in('status', ['active', 'ended'])
        .order('updated_at', { ascending: false })
        .limit(300),
    request: () => ({ method: 'GET', path: 'list-hunts' }),
  },
  {
    name: 'tallies of the active hunts',
    send: (c, ids) =>
      c
        .from('hunt_tallies')
        .select(tallyColumns)
        .in('hunt_id', [ids.hunt, ids.otherHunt])
        .order('created_at', { ascending: true }),
    request: (ids) => ({ method: 'POST', path: 'list-tallies', body: { hunt_ids: [ids.hunt, ids.otherHunt] } }),
  },
  {
    name: 'phases of a hunt',
    send: (c, ids) => c.from('hunts').select(huntColumns).eq('phase_of', ids.hunt).order('phase_at').order('found_at'),
    request: (ids) => ({ method: 'POST', path: 'list-phases', body: { hunt_id: ids.hunt } }),
  },
  {
    name: 'breedable species',
    send: (c, ids) => c.from('species').select('breedable').eq('id', ids.species).maybeSingle(),
    request: (ids) => ({ method: 'POST', path: 'species-breedable', body: { species_id: ids.species } }),
  },
  // The catalogue.
  {
    name: 'odds games',
    send: (c) => c.from('games').select(catalogueColumns.oddsGames).order('id'),
    request: () => ({ method: 'GET', path: 'game-catalog', public: true }),
  },
  {
    name: 'shiny methods',
    send: (c) => c.from('shiny_methods').select(catalogueColumns.shinyMethods).order('sort_order').order('id'),
    request: () => ({ method: 'GET', path: 'game-catalog', public: true }),
  },
  {
    name: 'games',
    send: (c) => c.from('games').select(catalogueColumns.games).order('id', { ascending: true }),
    request: () => ({ method: 'GET', path: 'game-catalog', public: true }),
  },
  {
    name: 'transfer routes',
    send: (c) => c.from('transfer_routes').select(catalogueColumns.transferRoutes).order('id'),
    request: () => ({ method: 'GET', path: 'game-catalog', public: true }),
  },
  {
    name: 'game coverage',
    send: (c) => c.from('game_coverage').select(catalogueColumns.gameCoverage),
    request: () => ({ method: 'GET', path: 'game-catalog', public: true }),
  },
  {
    name: 'a page of availability',
    send: (c, ids) =>
      c
        .from('availability')
        .select(catalogueColumns.availability)
        .eq('form_id', ids.form)
        .eq('status', 'published')
        .order('id')
        .range(0, 999),
    request: (ids) => ({ method: 'GET', path: `form-availability?form_id=${ids.form}`, public: true }),
  },
  {
    name: 'HOME blocks',
    send: (c, ids) => c.from('home_blocks').select(catalogueColumns.homeBlocks).eq('form_id', ids.form),
    request: (ids) => ({ method: 'GET', path: `form-availability?form_id=${ids.form}`, public: true }),
  },
  {
    name: 'form search by name',
    send: (c) =>
      c
        .from('forms')
        .select(catalogueColumns.forms)
        .eq('is_battle_only', false)
        .ilike('name', '%Flabébé%')
        .order('species_id')
        .order('sort_order')
        .limit(8),
    request: () => ({ method: 'GET', path: 'search-forms?name=Flab%C3%A9b%C3%A9&limit=8', public: true }),
  },
  {
    name: 'form search by dex number',
    send: (c, ids) =>
      c
        .from('forms')
        .select(catalogueColumns.forms)
        .eq('is_battle_only', false)
        .eq('species_id', ids.species)
        .order('species_id')
        .order('sort_order')
        .limit(8),
    request: (ids) => ({ method: 'GET', path: `search-forms?species_id=${ids.species}&limit=8`, public: true }),
  },
  // Hunt operations.
  {
    name: 'start a hunt',
    send: (c, ids) =>
      c.from('hunts').insert({
        id: ids.otherHunt,
        form_id: ids.form,
        game_id: ids.game,
        method_slug: null,
        method_name: 'Your own odds',
        odds: 4096,
        count: 0,
        count_start: 0,
        count_known: true,
        status: 'active',
        started_at: when,
        updated_at: when,
      }),
    request: (ids) => ({
      method: 'POST',
      path: 'create-hunt',
      body: {
        id: ids.otherHunt,
        form_id: ids.form,
        game_id: ids.game,
        method_slug: null,
        method_name: 'Your own odds',
        odds: 4096,
        count: 0,
        count_start: 0,
        count_known: true,
        status: 'active',
        started_at: when,
        updated_at: when,
      },
    }),
  },
  {
    name: 'edit a hunt',
    send: (c, ids) =>
      c
        .from('hunts')
        .update({ method_name: 'Masuda', odds: 682.67, note: null, updated_at: when })
        .eq('id', ids.hunt)
        .select('id'),
    request: (ids) => ({
      method: 'POST',
      path: 'edit-hunt',
      body: { hunt_id: ids.hunt, method_name: 'Masuda', odds: 682.67, note: null, updated_at: when },
    }),
  },
  {
    name: 'save catch details with a date',
    send: (c, ids) =>
      c
        .from('hunts')
        .update({ nickname: 'Sparky', ball: 'poke', gender: null, caught_on: '2025-06-01', updated_at: when })
        .eq('id', ids.hunt)
        .select('id'),
    request: (ids) => ({
      method: 'POST',
      path: 'save-details',
      body: {
        hunt_id: ids.hunt,
        nickname: 'Sparky',
        ball: 'poke',
        gender: null,
        caught_on: '2025-06-01',
        updated_at: when,
      },
    }),
  },
  {
    name: 'save catch details without a date',
    send: (c, ids) =>
      c
        .from('hunts')
        .update({ nickname: null, ball: null, gender: 'female', caught_on: undefined, updated_at: when })
        .eq('id', ids.hunt)
        .select('id'),
    request: (ids) => ({
      method: 'POST',
      path: 'save-details',
      body: { hunt_id: ids.hunt, nickname: null, ball: null, gender: 'female', updated_at: when },
    }),
  },
  {
    name: 'set a hunt count',
    send: (c, ids) => c.rpc('set_hunt_count', { p_id: ids.hunt, p_count: 120 }),
    request: (ids) => ({ method: 'POST', path: 'set-hunt-count', body: { hunt_id: ids.hunt, count: 120 } }),
  },
  {
    name: 'track a tally',
    send: (c, ids) => c.rpc('track_hunt_tally', { p_hunt: ids.hunt, p_form: ids.form }),
    request: (ids) => ({ method: 'POST', path: 'track-hunt-tally', body: { hunt_id: ids.hunt, form_id: ids.form } }),
  },
  {
    name: 'count a tally',
    send: (c, ids) => c.rpc('add_hunt_tally', { p_hunt: ids.hunt, p_form: ids.form, p_step: 2 }),
    request: (ids) => ({
      method: 'POST',
      path: 'add-hunt-tally',
      body: { hunt_id: ids.hunt, form_id: ids.form, step: 2 },
    }),
  },
  {
    name: 'count a hunt',
    send: (c, ids) => c.rpc('bump_hunt', { p_id: ids.hunt, p_delta: 3 }),
    request: (ids) => ({ method: 'POST', path: 'bump-hunt', body: { hunt_id: ids.hunt, delta: 3 } }),
  },
  {
    name: 'add hunt time',
    send: (c, ids) => c.rpc('add_hunt_time', { p_id: ids.hunt, p_seconds: 60 }),
    request: (ids) => ({ method: 'POST', path: 'add-hunt-time', body: { hunt_id: ids.hunt, seconds: 60 } }),
  },
  {
    name: 'log a phase with only a ball',
    send: (c, ids) =>
      c.rpc('log_phase', {
        p_hunt: ids.hunt,
        p_form: ids.form,
        p_nickname: undefined,
        p_ball: 'great',
        p_gender: undefined,
        p_caught_on: undefined,
      }),
    request: (ids) => ({
      method: 'POST',
      path: 'log-phase',
      body: { hunt_id: ids.hunt, form_id: ids.form, ball: 'great' },
    }),
  },
  {
    name: 'mark a hunt found',
    send: (c, ids) =>
      c
        .from('hunts')
        .update({ status: 'found', found_at: when, caught_on: '2025-06-01', updated_at: when })
        .eq('id', ids.hunt)
        .select('id'),
    request: (ids) => ({
      method: 'POST',
      path: 'mark-found',
      body: { hunt_id: ids.hunt, found_at: when, caught_on: '2025-06-01', updated_at: when },
    }),
  },
  {
    name: 'end a hunt',
    send: (c, ids) =>
      c
        .from('hunts')
        .update({ status: 'ended', found_at: null, caught_on: null, updated_at: when })
        .eq('id', ids.otherHunt)
        .select('id'),
    request: (ids) => ({
      method: 'POST',
      path: 'set-status',
      body: { hunt_id: ids.otherHunt, status: 'ended', updated_at: when },
    }),
  },
  {
    name: 'resume a hunt',
    send: (c, ids) =>
      c
        .from('hunts')
        .update({ status: 'active', found_at: null, caught_on: null, updated_at: when })
        .eq('id', ids.otherHunt)
        .select('id'),
    request: (ids) => ({
      method: 'POST',
      path: 'set-status',
      body: { hunt_id: ids.otherHunt, status: 'active', updated_at: when },
    }),
  },
  {
    name: 'delete a hunt',
    send: (c, ids) => c.from('hunts').delete().eq('id', ids.otherHunt),
    request: (ids) => ({ method: 'POST', path: 'delete-hunt', body: { hunt_id: ids.otherHunt } }),
  },
  // Overlays.
  {
    name: 'overlay list',
    send: (c) => c.from('overlays').select(overlayColumns).order('created_at').order('id'),
    request: () => ({ method: 'GET', path: 'list-overlays' }),
  },
  {
    name: 'make an overlay',
    send: (c) => c.rpc('create_overlay', { p_name: 'Main' }),
    request: () => ({ method: 'POST', path: 'create-overlay', body: { name: 'Main' } }),
  },
  {
    name: 'save an overlay',
    send: (c, ids) =>
      c
        .from('overlays')
        .update({
          name: 'Main',
          follow: 'hunts',
          hunt_ids: [ids.hunt],
          arrange: 'column',
          layout: 'card',
          design: 'badge',
          color: '#f2c230',
          sprite_shiny: true,
          show_sprite: true,
          show_name: true,
          show_odds: false,
          show_chance: true,
          show_others: false,
          updated_at: when,
        })
        .eq('id', ids.overlay)
        .select('id'),
    request: (ids) => ({
      method: 'POST',
      path: 'update-overlay',
      body: {
        overlay_id: ids.overlay,
        name: 'Main',
        follow: 'hunts',
        hunt_ids: [ids.hunt],
        arrange: 'column',
        layout: 'card',
        design: 'badge',
        color: '#f2c230',
        sprite_shiny: true,
        show_sprite: true,
        show_name: true,
        show_odds: false,
        show_chance: true,
        show_others: false,
        updated_at: when,
      },
    }),
  },
  {
    name: 'new overlay link',
    send: (c, ids) => c.rpc('new_overlay_link', { p_id: ids.overlay }),
    request: (ids) => ({ method: 'POST', path: 'new-overlay-link', body: { overlay_id: ids.overlay } }),
  },
  {
    name: 'delete an overlay',
    send: (c, ids) => c.from('overlays').delete().eq('id', ids.overlay),
    request: (ids) => ({ method: 'POST', path: 'delete-overlay', body: { overlay_id: ids.overlay } }),
  },
];
