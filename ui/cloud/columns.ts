// The column texts of every cloud read. The data client recognises a read by its exact text, so
// every caller imports its text from here; one character more or less and the read is refused.

/** Every read of `hunts`. */
export const huntColumns =
  'id, form_id, game_id, method_slug, method_name, odds, count, count_start, count_known, time_spent, phase_of, phase_at, status, note, nickname, ball, gender, caught_on, started_at, found_at, updated_at, forms!inner(name, slug, is_default, pokemon_id, species!inner(id, slug)), games!inner(name, slug)';

/** Every read of `hunt_tallies`. */
export const tallyColumns = 'id, hunt_id, form_id, count, created_at, forms!inner(name, pokemon_id, species!inner(id))';

/** Every read of `overlays`. */
export const overlayColumns =
  'id, token, name, follow, hunt_ids, arrange, layout, design, color, sprite_shiny, show_sprite, show_name, show_odds, show_chance, show_others';

/** The reads of `species` for breeding. */
export const breedableColumns = 'breedable';

/** The public catalogue reads. */
export const catalogueColumns = {
  oddsGames: 'id, parent_game_id, base_shiny_odds, has_breeding',
  shinyMethods:
    'game_id, slug, name, odds_formula, applies_to, is_modifier, stacks_with, location_match, how_match, scope_note, note, source_url, verified_at',
  games: 'id, slug, name, platform, status, versions, parent_game_id, release_date',
  transferRoutes: 'from_game_id, to_target, via, window_end',
  gameCoverage: 'game_id, wild_rows',
  availability:
    'id, form_id, game_id, method, location, conditions, version_exclusive, shiny_status, window_start, window_end, window_tz_mode, kind, source_url, verified_at, origin, reviewed_at, regions, areas',
  homeBlocks: 'game_id, note',
  forms: 'id, name, slug, is_default, pokemon_id, species!inner(id, slug)',
} as const;
