/*
 * Copies a JSON catalogue into database tables when its content has changed, then answers lookups
 * from them. The constructor's order matters: the import fills the tables, and the ready-made game
 * catalogue text and the set of sprite numbers are then read from them. Those two are built once
 * and stay in memory, so a later change to the tables would not show in them. These start-up steps
 * work on the main connection under its lock, while the later queries go through m_db.reader().
 */
#include "catalogue.hpp"

#include "columns.hpp"
#include "crypto.hpp"
#include "text.hpp"

namespace velmora::site {

namespace {

struct TableSpec {
  const char* key;     // member of the catalogue file
  const char* insert;  // one parameter per element of a row
  // How many elements of each row are bound; it must equal the number of placeholders in insert.
  // Further elements of a row are ignored, and a shorter row makes at() throw and ends the import.
  size_t columns;
};

// Rows of the catalogue file are arrays in the column order of each INSERT.
constexpr TableSpec kTables[] = {
    {"species", "INSERT INTO species (id, slug, breedable) VALUES (?, ?, ?)", 3},
    {"games",
     "INSERT INTO games (id, slug, name, platform, status, versions, parent_game_id, release_date, "
     "base_shiny_odds, has_breeding) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
     10},
    {"shiny_methods",
     "INSERT INTO shiny_methods (id, game_id, slug, name, odds_formula, applies_to, is_modifier, stacks_with, "
     "location_match, how_match, scope_note, note, source_url, verified_at, sort_order) "
     "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
     15},
    {"transfer_routes",
     "INSERT INTO transfer_routes (id, from_game_id, to_target, via, window_end) VALUES (?, ?, ?, ?, ?)", 5},
    {"game_coverage", "INSERT INTO game_coverage (game_id, wild_rows) VALUES (?, ?)", 2},
    {"home_blocks", "INSERT INTO home_blocks (form_id, game_id, note) VALUES (?, ?, ?)", 3},
    {"availability",
     "INSERT INTO availability (id, form_id, game_id, method, location, conditions, version_exclusive, "
     "shiny_status, window_start, window_end, window_tz_mode, kind, source_url, verified_at, origin, "
     "reviewed_at, regions, areas, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
     19},
};

// The tables emptied before an import. It names forms as well, which kTables leaves out because
// its rows need a computed column. A new catalogue table belongs in both lists: left out here, it
// would keep its old rows beside the new ones.
constexpr const char* kCatalogueTables[] = {"species",         "forms",         "games",       "shiny_methods",
                                            "transfer_routes", "game_coverage", "home_blocks", "availability"};

// Integers are tested before numbers in general, because is_number() is true for them too and ids
// would be stored as reals. Booleans become 1 or 0. Lists and objects fall through to the end and
// are stored as JSON text, which stored_json turns back into values when the column is read.
Value value_of(const json& v) {
  if (v.is_null()) return Null{};
  if (v.is_boolean()) return int64_t{v.get<bool>() ? 1 : 0};
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) return v.get<std::string>();
  return v.dump();
}

// Reads by position, so both searches must select the same seven columns in the same order.
json form_hit(const Stmt& s) {
  return json{{"id", s.integer(0)},
              {"name", s.text(1)},
              {"slug", s.text(2)},
              {"is_default", flag(s, 3)},
              {"pokemon_id", int_or_null(s, 4)},
              {"species", json{{"id", s.integer(5)}, {"slug", s.text(6)}}}};
}

}  // namespace

Catalogue::Catalogue(Db& db, std::string_view source) : m_db(db) {
  import_if_needed(source);
  build_game_catalog();
  load_sprite_numbers();
}

void Catalogue::import_if_needed(std::string_view source) {
  // The version is a hash of the whole source text, so a change of one byte brings a new import. A
  // change to the INSERTs, value_of or fold_for_search alone does not, and tables already filled
  // keep their old values.
  const std::string version = sha256_hex(source);
  // Held to the end of the function, so that the version check and the replacement are one step to
  // others who take the lock.
  auto lock = m_db.lock();
  {
    // The inner block ends this query before the tables are rewritten. A new database has no such
    // row, so step() is false and the import goes ahead.
    auto s = m_db.prepare("SELECT value FROM meta WHERE key = 'catalogue_version'");
    if (s.step() && s.text(0) == version) return;
  }
  // Parsed before the transaction begins, so a source that isn't valid JSON throws while the old
  // rows are still in place.
  json doc = json::parse(source);
  // The deletes, the inserts and the new version are committed together at the end. A row that
  // throws on the way leaves nothing committed, so the stored version never names a half-filled
  // catalogue.
  Db::Transaction tx(m_db);
  for (const char* table : kCatalogueTables) m_db.exec(std::string("DELETE FROM ") + table);
  {
    auto insert = m_db.prepare(
        "INSERT INTO forms (id, name, slug, is_default, pokemon_id, species_id, sort_order, is_battle_only, "
        "search_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const auto& row : doc.at("forms")) {
      // The first eight parameters come straight from the row; SQL parameters count from 1, hence
      // i + 1.
      for (size_t i = 0; i < 8; ++i) insert.bind(static_cast<int>(i + 1), value_of(row.at(i)));
      // The ninth is not in the file: it is the name, element 1, folded by the function that
      // search_by_name applies to the typed text. The two must stay the same or names stop
      // matching.
      insert.bind(9, fold_for_search(row.at(1).get<std::string>()));
      insert.run();
    }
  }
  for (const auto& spec : kTables) {
    auto insert = m_db.prepare(spec.insert);
    for (const auto& row : doc.at(spec.key)) {
      for (size_t i = 0; i < spec.columns; ++i) insert.bind(static_cast<int>(i + 1), value_of(row.at(i)));
      insert.run();
    }
  }
  // Replaces the earlier version, so the next start with the same source returns at the check
  // above.
  m_db.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('catalogue_version', ?)").bind_all(version).run();
  tx.commit();
}

namespace {

// Every row the statement gives, each made into JSON by `row`.
template <typename MakeRow>
json rows_of(Stmt s, MakeRow row) {
  // Starts as an array, so a query without rows gives an empty list and not null.
  json rows = json::array();
  while (s.step()) rows.push_back(row(s));
  return rows;
}

// Games without shiny odds (generation I) have nothing to price, so only the games list names them.
json odds_games(Db& db) {
  return rows_of(db.prepare("SELECT id, parent_game_id, base_shiny_odds, has_breeding FROM games "
                            "WHERE base_shiny_odds IS NOT NULL ORDER BY id"),
                 [](const Stmt& s) {
                   return json{{"id", s.integer(0)},
                               {"parent_game_id", int_or_null(s, 1)},
                               {"base_shiny_odds", real_or_null(s, 2)},
                               {"has_breeding", flag(s, 3)}};
                 });
}

json games(Db& db) {
  // The column numbers below follow the SELECT, so a column added in the middle shifts the ones
  // after it. A list of versions was stored as JSON text, and stored_json makes it a list again
  // instead of a quoted string.
  return rows_of(
      db.prepare("SELECT id, slug, name, platform, status, versions, parent_game_id, release_date FROM games "
                 "ORDER BY id"),
      [](const Stmt& s) {
        return json{{"id", s.integer(0)},
                    {"slug", s.text(1)},
                    {"name", s.text(2)},
                    {"platform", text_or_null(s, 3)},
                    {"status", text_or_null(s, 4)},
                    {"versions", stored_json(s, 5)},
                    {"parent_game_id", int_or_null(s, 6)},
                    {"release_date", s.text(7)}};
      });
}

json shiny_methods(Db& db) {
  // Rows come in their sort_order, and id settles the order of those that share one.
  return rows_of(
      db.prepare("SELECT game_id, slug, name, odds_formula, applies_to, is_modifier, stacks_with, location_match, "
                 "how_match, scope_note, note, source_url, verified_at FROM shiny_methods ORDER BY sort_order, id"),
      [](const Stmt& s) {
        return json{{"game_id", s.integer(0)},
                    {"slug", s.text(1)},
                    {"name", s.text(2)},
                    {"odds_formula", stored_json(s, 3)},
                    {"applies_to", stored_json(s, 4)},
                    {"is_modifier", flag(s, 5)},
                    {"stacks_with", stored_json(s, 6)},
                    {"location_match", text_or_null(s, 7)},
                    {"how_match", stored_json(s, 8)},
                    {"scope_note", text_or_null(s, 9)},
                    {"note", text_or_null(s, 10)},
                    {"source_url", text_or_null(s, 11)},
                    {"verified_at", text_or_null(s, 12)}};
      });
}

json transfer_routes(Db& db) {
  return rows_of(db.prepare("SELECT from_game_id, to_target, via, window_end FROM transfer_routes ORDER BY id"),
                 [](const Stmt& s) {
                   return json{{"from_game_id", s.integer(0)},
                               {"to_target", s.text(1)},
                               {"via", text_or_null(s, 2)},
                               {"window_end", text_or_null(s, 3)}};
                 });
}

json game_coverage(Db& db) {
  return rows_of(db.prepare("SELECT game_id, wild_rows FROM game_coverage ORDER BY game_id"), [](const Stmt& s) {
    return json{{"game_id", s.integer(0)}, {"wild_rows", s.integer(1)}};
  });
}

}  // namespace

void Catalogue::build_game_catalog() {
  // The helpers below take no lock themselves. Holding it here across all five queries keeps the
  // lists consistent with one another.
  auto lock = m_db.lock();
  json data = json::object();
  data["odds_games"] = odds_games(m_db);
  data["games"] = games(m_db);
  data["shiny_methods"] = shiny_methods(m_db);
  data["transfer_routes"] = transfer_routes(m_db);
  data["game_coverage"] = game_coverage(m_db);
  // Kept as finished text, so a request for it needs neither a query nor any serialising.
  m_game_catalog = json{{"data", std::move(data)}}.dump();
}

void Catalogue::load_sprite_numbers() {
  auto lock = m_db.lock();
  // Numbers come from two places, and UNION drops the duplicates: species 6 with a form whose
  // pokemon_id is 10034 adds both 6 and 10034. Forms without a number are skipped, as NULL is no
  // sprite number.
  auto s = m_db.prepare("SELECT pokemon_id FROM forms WHERE pokemon_id IS NOT NULL UNION SELECT id FROM species");
  while (s.step()) m_sprite_numbers.insert(s.integer(0));
}

// An unknown form is no error here: it gives two empty lists, the same as a known form without
// rows. A caller that must tell them apart asks form_exists.
json Catalogue::form_availability(int64_t form_id) {
  json rows = json::array(), blocks = json::array();
  Db& db = m_db.reader();
  {
    // Only published rows are answered, and since status isn't selected the answer doesn't show
    // that others were left out.
    auto s = db.prepare(
        "SELECT id, form_id, game_id, method, location, conditions, version_exclusive, shiny_status, "
        "window_start, window_end, window_tz_mode, kind, source_url, verified_at, origin, reviewed_at, regions, "
        "areas FROM availability WHERE form_id = ? AND status = 'published' ORDER BY id");
    s.bind_all(form_id);
    while (s.step()) {
      // A NULL column, text that doesn't parse and JSON of another kind all become an empty object
      // below, so conditions is an object in every row.
      json conditions = stored_json(s, 5);
      rows.push_back({{"id", s.integer(0)},
                      {"form_id", s.integer(1)},
                      {"game_id", s.integer(2)},
                      {"method", s.text(3)},
                      {"location", text_or_null(s, 4)},
                      {"conditions", conditions.is_object() ? conditions : json::object()},
                      {"version_exclusive", text_or_null(s, 6)},
                      {"shiny_status", s.text(7)},
                      {"window_start", text_or_null(s, 8)},
                      {"window_end", text_or_null(s, 9)},
                      {"window_tz_mode", text_or_null(s, 10)},
                      {"kind", text_or_null(s, 11)},
                      {"source_url", text_or_null(s, 12)},
                      {"verified_at", text_or_null(s, 13)},
                      {"origin", text_or_null(s, 14)},
                      {"reviewed_at", text_or_null(s, 15)},
                      {"regions", stored_json(s, 16)},
                      {"areas", stored_json(s, 17)}});
    }
  }
  {
    // Several notes for one game come out in rowid order, which is normally the order they were
    // inserted in.
    auto s = db.prepare("SELECT game_id, note FROM home_blocks WHERE form_id = ? ORDER BY game_id, rowid");
    s.bind_all(form_id);
    while (s.step()) blocks.push_back({{"game_id", s.integer(0)}, {"note", s.text(1)}});
  }
  return json{{"availability", std::move(rows)}, {"home_blocks", std::move(blocks)}};
}

json Catalogue::search_by_species(int64_t species_id, int64_t limit) {
  json hits = json::array();
  Db& db = m_db.reader();
  auto s = db.prepare(
      "SELECT f.id, f.name, f.slug, f.is_default, f.pokemon_id, s.id, s.slug FROM forms f "
      "JOIN species s ON s.id = f.species_id WHERE f.is_battle_only = 0 AND f.species_id = ? "
      "ORDER BY f.species_id, f.sort_order, f.id LIMIT ?");
  // The limit goes to SQL as given. SQLite takes a negative one as no limit, so setting a sensible
  // bound is up to the caller.
  s.bind_all(species_id, limit);
  while (s.step()) hits.push_back(form_hit(s));
  return hits;
}

json Catalogue::search_by_name(std::string_view text, int64_t limit) {
  json hits = json::array();
  // Folded like the stored search_name, so both sides compare in one form. The match may start
  // anywhere in the name: instr() gives 5 for "chu" in "pikachu" and 0 when there is none.
  std::string folded = fold_for_search(text);
  Db& db = m_db.reader();
  // instr() matches the folded text literally: no wildcard in the typed text means anything.
  auto s = db.prepare(
      "SELECT f.id, f.name, f.slug, f.is_default, f.pokemon_id, s.id, s.slug FROM forms f "
      "JOIN species s ON s.id = f.species_id WHERE f.is_battle_only = 0 AND instr(f.search_name, ?) > 0 "
      "ORDER BY f.species_id, f.sort_order, f.id LIMIT ?");
  s.bind_all(folded, limit);
  while (s.step()) hits.push_back(form_hit(s));
  return hits;
}

// Has three results: nullopt for an unknown species, otherwise true or false. Testing only whether
// the optional is set says that the species exists, not that it can breed.
std::optional<bool> Catalogue::breedable(int64_t species_id) {
  Db& db = m_db.reader();
  auto s = db.prepare("SELECT breedable FROM species WHERE id = ?");
  s.bind_all(species_id);
  if (!s.step()) return std::nullopt;
  return s.integer(0) != 0;
}

// Also true for battle-only forms, although both searches leave those out.
bool Catalogue::form_exists(int64_t form_id) {
  Db& db = m_db.reader();
  auto s = db.prepare("SELECT 1 FROM forms WHERE id = ?");
  s.bind_all(form_id);
  return s.step();
}

bool Catalogue::game_exists(int64_t game_id) {
  Db& db = m_db.reader();
  auto s = db.prepare("SELECT 1 FROM games WHERE id = ?");
  s.bind_all(game_id);
  // The row's content doesn't matter; step() is true exactly when a game has this id.
  return s.step();
}

}  // namespace velmora::site
