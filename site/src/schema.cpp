/*
 * Creates the tables and indexes of the site's SQLite database and brings older databases up to
 * the same shape. migrate first runs the whole schema text, then adds the columns that text lacks,
 * then builds the indexes that come after them. Each step looks at the database itself instead of
 * a stored version number, so a repeated run changes nothing and a run that was cut short is
 * completed by the next one.
 */
#include "schema.hpp"

namespace velmora::site {

namespace {

// IF NOT EXISTS skips a table that is already there, whatever its columns. Editing a CREATE TABLE
// here therefore reaches new databases only; a new column for existing ones has to go through
// add_column in migrate. By default SQLite enforces REFERENCES and ON DELETE CASCADE only on
// connections that have switched foreign_keys on. Where a UNIQUE column may be NULL, as link_hash
// may, any number of rows can leave it NULL.
constexpr const char* kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY,
  email TEXT NOT NULL UNIQUE,
  created_at TEXT NOT NULL
);

-- Desktop sessions: only the SHA-256 of each token is kept.
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  created_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL,
  revoked INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS sessions_expiry ON sessions(expires_ms);

-- E-mailed sign-in codes and links ('app': asked for by the desktop app with a challenge;
-- 'site': the website's own sign-in form). Codes and link codes are kept hashed.
CREATE TABLE IF NOT EXISTS email_requests (
  id INTEGER PRIMARY KEY,
  purpose TEXT NOT NULL,
  email TEXT NOT NULL,
  challenge TEXT,
  code_salt TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  link_hash TEXT UNIQUE,
  created_ms INTEGER NOT NULL,
  expires_ms INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  closed INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS email_requests_email ON email_requests(email, purpose, created_ms);

-- Browser sign-in grants made by "Connect", kept hashed, used once.
CREATE TABLE IF NOT EXISTS grants (
  code_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  challenge TEXT NOT NULL,
  expires_ms INTEGER NOT NULL,
  used INTEGER NOT NULL DEFAULT 0
);

-- The website's own sign-in (a cookie), used by the connect page.
CREATE TABLE IF NOT EXISTS site_sessions (
  token_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  expires_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS hunts (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  form_id INTEGER NOT NULL,
  game_id INTEGER NOT NULL,
  method_slug TEXT,
  method_name TEXT NOT NULL,
  odds REAL NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  count_start INTEGER NOT NULL DEFAULT 0,
  count_known INTEGER NOT NULL DEFAULT 1,
  time_spent INTEGER NOT NULL DEFAULT 0,
  phase_of TEXT,
  phase_at INTEGER,
  status TEXT NOT NULL CHECK (status IN ('active', 'ended', 'found')),
  note TEXT,
  nickname TEXT,
  ball TEXT,
  gender TEXT,
  caught_on TEXT,
  started_at TEXT NOT NULL,
  found_at TEXT,
  updated_at TEXT NOT NULL,
  last_counted_at TEXT
);
CREATE INDEX IF NOT EXISTS hunts_list ON hunts(user_id, status, updated_at);
CREATE INDEX IF NOT EXISTS hunts_phases ON hunts(user_id, phase_of);

-- Count, time and tally steps applied under an Idempotency-Key: a key is applied once per user and
-- hunt, and a repeat answers the saved total. Keys are kept 8 days at most, and of one user only
-- the newest (--keys-per-user).
CREATE TABLE IF NOT EXISTS applied_keys (
  user_id TEXT NOT NULL,
  hunt_id TEXT NOT NULL,
  key TEXT NOT NULL,
  action TEXT NOT NULL,
  form_id INTEGER,
  amount INTEGER NOT NULL,
  created_ms INTEGER NOT NULL,
  PRIMARY KEY (user_id, hunt_id, key)
);
CREATE INDEX IF NOT EXISTS applied_keys_age ON applied_keys(created_ms);

CREATE TABLE IF NOT EXISTS hunt_tallies (
  id INTEGER PRIMARY KEY,
  hunt_id TEXT NOT NULL REFERENCES hunts(id) ON DELETE CASCADE,
  form_id INTEGER NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL,
  UNIQUE (hunt_id, form_id)
);

CREATE TABLE IF NOT EXISTS overlays (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id),
  token TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  follow TEXT NOT NULL,
  hunt_ids TEXT NOT NULL,
  arrange TEXT NOT NULL,
  layout TEXT NOT NULL,
  design TEXT NOT NULL,
  color TEXT,
  sprite_shiny INTEGER NOT NULL,
  show_sprite INTEGER NOT NULL,
  show_name INTEGER NOT NULL,
  show_odds INTEGER NOT NULL,
  show_chance INTEGER NOT NULL,
  show_others INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS overlays_list ON overlays(user_id, created_at, id);

-- The public catalogue, replaced as a whole when the site's catalogue changes.
CREATE TABLE IF NOT EXISTS species (
  id INTEGER PRIMARY KEY,
  slug TEXT NOT NULL,
  breedable INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS forms (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  slug TEXT NOT NULL,
  is_default INTEGER NOT NULL,
  pokemon_id INTEGER,
  species_id INTEGER NOT NULL,
  sort_order INTEGER NOT NULL,
  is_battle_only INTEGER NOT NULL,
  search_name TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS forms_species ON forms(species_id, sort_order);
CREATE TABLE IF NOT EXISTS games (
  id INTEGER PRIMARY KEY,
  slug TEXT NOT NULL,
  name TEXT NOT NULL,
  platform TEXT,
  status TEXT,
  versions TEXT NOT NULL,
  parent_game_id INTEGER,
  release_date TEXT NOT NULL,
  base_shiny_odds REAL,
  has_breeding INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS shiny_methods (
  id INTEGER PRIMARY KEY,
  game_id INTEGER NOT NULL,
  slug TEXT NOT NULL,
  name TEXT NOT NULL,
  odds_formula TEXT NOT NULL,
  applies_to TEXT NOT NULL,
  is_modifier INTEGER NOT NULL,
  stacks_with TEXT NOT NULL,
  location_match TEXT,
  how_match TEXT NOT NULL,
  scope_note TEXT,
  note TEXT,
  source_url TEXT,
  verified_at TEXT,
  sort_order INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS transfer_routes (
  id INTEGER PRIMARY KEY,
  from_game_id INTEGER NOT NULL,
  to_target TEXT NOT NULL,
  via TEXT,
  window_end TEXT
);
CREATE TABLE IF NOT EXISTS game_coverage (
  game_id INTEGER PRIMARY KEY,
  wild_rows INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS availability (
  id INTEGER PRIMARY KEY,
  form_id INTEGER NOT NULL,
  game_id INTEGER NOT NULL,
  method TEXT NOT NULL,
  location TEXT,
  conditions TEXT NOT NULL,
  version_exclusive TEXT,
  shiny_status TEXT NOT NULL,
  window_start TEXT,
  window_end TEXT,
  window_tz_mode TEXT,
  kind TEXT,
  source_url TEXT,
  verified_at TEXT,
  origin TEXT,
  reviewed_at TEXT,
  regions TEXT NOT NULL,
  areas TEXT NOT NULL,
  status TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS availability_form ON availability(form_id, status, id);
CREATE TABLE IF NOT EXISTS home_blocks (
  form_id INTEGER NOT NULL,
  game_id INTEGER NOT NULL,
  note TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS home_blocks_form ON home_blocks(form_id);
)SQL";

bool has_column(Db& db, const std::string& table, const std::string& column) {
  auto s = db.prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  s.bind_all(table, column);
  bool found = s.step();
  // Runs the SELECT to its end, so that no half-read statement is still open when ALTER TABLE
  // follows. The result was settled by the first step.
  while (s.step()) {
  }
  return found;
}

// Columns added after the first release: databases made before them get them here.
void add_column(Db& db, const std::string& table, const std::string& column, const std::string& definition) {
  // Names and definitions cannot be bound in ALTER TABLE, so they are joined into the text and
  // must be constants from the code. For sessions without successor_hash this runs "ALTER TABLE
  // sessions ADD COLUMN successor_hash TEXT"; on the next run the column is found and nothing
  // happens. SQLite accepts a NOT NULL column here only with a default that is not NULL, which the
  // existing rows then get.
  if (!has_column(db, table, column)) db.exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + definition);
}

}  // namespace

// The order matters: tables, then columns, then the indexes over those columns. New databases take
// the same path, because the added columns are not in the schema text.
void migrate(Db& db) {
  // Has to come first, since ALTER TABLE fails on a table that does not exist yet.
  db.exec(kSchema);
  // The token a refresh made from this one (its hash), so a repeat within the grace answers the
  // same successor and signing the successor out ends this one too.
  add_column(db, "sessions", "successor_hash", "TEXT");
  // Who asked for a sign-in e-mail (the client's address), for the limit per client.
  add_column(db, "email_requests", "client", "TEXT NOT NULL DEFAULT ''");
  // The user's own running number of each Idempotency-Key, so the oldest beyond the bound per user
  // can go (keys kept before it have none and go by age alone).
  add_column(db, "applied_keys", "seq", "INTEGER");
  // This index and the next two name columns added just above, so they cannot move into the schema
  // text, where they would fail before the column exists. Rows without a seq come first within
  // each user, as SQLite sorts NULL before numbers.
  db.exec("CREATE INDEX IF NOT EXISTS applied_keys_user ON applied_keys(user_id, seq)");
  // Finds a session from the hash of its successor, the opposite direction to the primary key on
  // token_hash.
  db.exec("CREATE INDEX IF NOT EXISTS sessions_successor ON sessions(successor_hash)");
  // With client first and created_ms second, the requests of one client since a given time form a
  // single range of the index.
  db.exec("CREATE INDEX IF NOT EXISTS email_requests_client ON email_requests(client, created_ms)");
  // Serves lookups by age alone, which the other indexes on this table cannot narrow down because
  // they begin with email or client. Its column is in the schema text, so it does not depend on
  // add_column.
  db.exec("CREATE INDEX IF NOT EXISTS email_requests_age ON email_requests(created_ms)");
}

}  // namespace velmora::site
