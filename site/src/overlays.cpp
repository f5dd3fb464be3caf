// Overlay records: at most 10 per user, each with a random link token of 32 bytes. A new link
// replaces the token, so the old overlay address stops working at once.
#include "overlays.hpp"

#include "actions.hpp"
#include "body.hpp"
#include "columns.hpp"
#include "core/bounded_parse.hpp"
#include "crypto.hpp"
#include "text.hpp"
#include "timeutil.hpp"

namespace velmora::site {

namespace {

// Checked only when an overlay is created; the refusal text there repeats the number.
constexpr int64_t kMaxOverlays = 10;
// Limits the stored list; view_of in the page code holds the query's list to its own 4.
constexpr size_t kMaxFollowed = 4;

// Macros, so that the names can be put straight into the braces of a one_of call. The INSERT in
// create_overlay starts with 'row' and 'classic', which must stay among them.
#define VELMORA_LAYOUTS "row", "flipped", "card", "sprite", "count"
#define VELMORA_DESIGNS \
  "classic", "badge", "fire", "water", "grass", "electric", "psychic", "ghost", "handheld", "textbox"

// Text that doesn't parse, or isn't an array, gives an empty list instead of failing the whole
// read.
json stored_ids(const std::string& text) {
  auto ids = parse_bounded_json<json>(text);
  return ids && ids->is_array() ? std::move(*ids) : json::array();
}

// The wide first bound leaves room for spaces at the ends; the real limit applies after trimming.
// It counts UTF-16 units, so a character outside the basic plane, such as most emoji, takes two of
// the 40.
std::string overlay_name(const Body& b) {
  std::string name = trim(b.text("name", 0, 1000));
  size_t n = utf16_units(name);
  if (n < 1 || n > 40) refuse_bad_value("name must be 1 to 40 characters long, not counting spaces at the ends.");
  return name;
}

// An empty result means the member was null, which clears the colour. Callers must check that the
// member is present first. "#1A2B3C" comes back as "#1a2b3c".
std::optional<std::string> overlay_color(const Body& b) {
  const json& v = b.raw("color");
  if (v.is_null()) return std::nullopt;
  // The order matters: the type is checked before the string is read, and the size before its
  // first character.
  bool ok = v.is_string() && v.get_ref<const std::string&>().size() == 7 && v.get_ref<const std::string&>()[0] == '#';
  if (ok) {
    for (char ch : v.get_ref<const std::string&>().substr(1)) {
      ok = ok && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'));
    }
  }
  if (!ok) refuse_bad_value("color must be # and six hexadecimal digits, or null.");
  return ascii_lower(v.get<std::string>());
}

json list_overlays(ActionContext& c) {
  Body b(c.body, {});
  json rows = json::array();
  Db& db = c.site.db.reader();
  // The numbers in the reads below are places in this column list, 0 to 14. overlay_state selects
  // a different list, so its numbers differ. The id settles the order of overlays created at the
  // same time.
  auto s = db.prepare(
      "SELECT id, token, name, follow, hunt_ids, arrange, layout, design, color, sprite_shiny, show_sprite, "
      "show_name, show_odds, show_chance, show_others FROM overlays WHERE user_id = ? ORDER BY created_at, id");
  s.bind_all(c.user_id);
  while (s.step()) {
    rows.push_back({{"id", s.text(0)},
                    {"token", s.text(1)},
                    {"name", s.text(2)},
                    {"follow", s.text(3)},
                    {"hunt_ids", stored_ids(s.text(4))},
                    {"arrange", s.text(5)},
                    {"layout", s.text(6)},
                    {"design", s.text(7)},
                    {"color", text_or_null(s, 8)},
                    {"sprite_shiny", s.integer(9) != 0},
                    {"show_sprite", s.integer(10) != 0},
                    {"show_name", s.integer(11) != 0},
                    {"show_odds", s.integer(12) != 0},
                    {"show_chance", s.integer(13) != 0},
                    {"show_others", s.integer(14) != 0}});
  }
  return rows;
}

// Counting and inserting happen under one lock and in one transaction, so two requests at once
// can't both count 9 and both insert. The name is checked before the lock is taken.
json create_overlay(ActionContext& c) {
  Body b(c.body, {"name"});
  auto name = overlay_name(b);
  auto lock = c.site.db.lock();
  Db::Transaction tx(c.site.db);
  int64_t existing = 0;
  {
    // The inner block ends the counting statement before the insert and the commit.
    auto n = c.site.db.prepare("SELECT count(*) FROM overlays WHERE user_id = ?");
    n.bind_all(c.user_id);
    n.step();
    existing = n.integer(0);
  }
  if (existing >= kMaxOverlays) refuse(409, "limit", "You have 10 overlays already. Delete one first.");
  std::string id = new_uuid(), now = now_iso();
  // A new overlay follows the latest hunt and shows everything but the others. Only the id is
  // returned; the token is read through list-overlays.
  c.site.db
      .prepare(
          "INSERT INTO overlays (id, user_id, token, name, follow, hunt_ids, arrange, layout, design, color, "
          "sprite_shiny, show_sprite, show_name, show_odds, show_chance, show_others, created_at, updated_at) "
          "VALUES (?, ?, ?, ?, 'latest', '[]', 'column', 'row', 'classic', NULL, 1, 1, 1, 1, 1, 0, ?, ?)")
      .bind_all(id, c.user_id, random_token_b64(32), name, now, now)
      .run();
  tx.commit();
  return id;
}

// A partial update: a member that isn't given leaves its column alone. All members are checked
// before the lock and the one UPDATE, so a bad value changes nothing. The answer is an array with
// the id, or an empty one when this user has no such overlay.
json update_overlay(ActionContext& c) {
  Body b(c.body, {"overlay_id"},
         {"name", "follow", "hunt_ids", "arrange", "layout", "design", "color", "sprite_shiny", "show_sprite",
          "show_name", "show_odds", "show_chance", "show_others", "updated_at"});
  auto id = b.uuid("overlay_id");
  std::optional<std::string> name, follow, arrange, layout, design, color, hunt_ids;
  if (b.has("name")) name = overlay_name(b);
  if (b.has("follow")) follow = b.one_of("follow", {"latest", "hunts"});
  if (b.has("arrange")) arrange = b.one_of("arrange", {"row", "column"});
  if (b.has("layout")) layout = b.one_of("layout", {VELMORA_LAYOUTS});
  if (b.has("design")) design = b.one_of("design", {VELMORA_DESIGNS});
  // An empty `color` can mean "absent" or "null", so the UPDATE's flag for it is b.has("color")
  // rather than has_value().
  if (b.has("color")) color = overlay_color(b);
  if (b.has("hunt_ids")) {
    // Repeats are dropped and the first place kept, as overlay_state shows hunts in this order: A,
    // B, A is stored as A, B. The limit of four is applied to the list as sent, before repeats go.
    json distinct = json::array();
    for (auto& h : b.uuid_list("hunt_ids", kMaxFollowed)) {
      if (std::find(distinct.begin(), distinct.end(), h) == distinct.end()) distinct.push_back(h);
    }
    hunt_ids = distinct.dump();
  }
  // The time is checked but not stored; the row gets the server's own time.
  if (b.has("updated_at")) b.timestamp("updated_at");
  // Keeps "absent" apart from false: an empty result leaves the column as it is, false switches it
  // off.
  auto flag = [&](std::string_view key) -> std::optional<bool> {
    if (!b.has(key)) return std::nullopt;
    return b.boolean(key);
  };
  auto sprite_shiny = flag("sprite_shiny"), show_sprite = flag("show_sprite"), show_name = flag("show_name"),
       show_odds = flag("show_odds"), show_chance = flag("show_chance"), show_others = flag("show_others");

  auto lock = c.site.db.lock();
  // Each column is set only when its member was given; the column list itself never changes.
  auto s = c.site.db.prepare(
      "UPDATE overlays SET "
      "name = CASE WHEN ? THEN ? ELSE name END, follow = CASE WHEN ? THEN ? ELSE follow END, "
      "hunt_ids = CASE WHEN ? THEN ? ELSE hunt_ids END, arrange = CASE WHEN ? THEN ? ELSE arrange END, "
      "layout = CASE WHEN ? THEN ? ELSE layout END, design = CASE WHEN ? THEN ? ELSE design END, "
      "color = CASE WHEN ? THEN ? ELSE color END, sprite_shiny = CASE WHEN ? THEN ? ELSE sprite_shiny END, "
      "show_sprite = CASE WHEN ? THEN ? ELSE show_sprite END, show_name = CASE WHEN ? THEN ? ELSE show_name END, "
      "show_odds = CASE WHEN ? THEN ? ELSE show_odds END, show_chance = CASE WHEN ? THEN ? ELSE show_chance END, "
      "show_others = CASE WHEN ? THEN ? ELSE show_others END, updated_at = ? "
      "WHERE id = ? AND user_id = ? RETURNING id");
  // The order must follow the SQL exactly: 13 pairs of flag and value, then updated_at, id and
  // user_id, 29 values in all. A new column needs its pair at the same place in both.
  s.bind_all(name.has_value(), name, follow.has_value(), follow, hunt_ids.has_value(), hunt_ids, arrange.has_value(),
             arrange, layout.has_value(), layout, design.has_value(), design, b.has("color"), color,
             sprite_shiny.has_value(), sprite_shiny, show_sprite.has_value(), show_sprite, show_name.has_value(),
             show_name, show_odds.has_value(), show_odds, show_chance.has_value(), show_chance, show_others.has_value(),
             show_others, now_iso(), id, c.user_id);
  json out = json::array();
  while (s.step()) out.push_back({{"id", s.text(0)}});
  return out;
}

// Only the token and updated_at change, so the overlay keeps its id and settings. An overlay of
// another user gets the same 404 as one that doesn't exist.
json new_overlay_link(ActionContext& c) {
  Body b(c.body, {"overlay_id"});
  auto id = b.uuid("overlay_id");
  std::string token = random_token_b64(32);
  auto lock = c.site.db.lock();
  int changed = c.site.db.prepare("UPDATE overlays SET token = ?, updated_at = ? WHERE id = ? AND user_id = ?")
                    .bind_all(token, now_iso(), id, c.user_id)
                    .run();
  if (changed == 0) refuse(404, "not_found", "That overlay is gone.");
  return token;
}

// Deleting an overlay that is already gone, or belongs to another user, removes nothing and still
// answers null, so the call can be repeated.
json delete_overlay(ActionContext& c) {
  Body b(c.body, {"overlay_id"});
  auto id = b.uuid("overlay_id");
  auto lock = c.site.db.lock();
  c.site.db.prepare("DELETE FROM overlays WHERE id = ? AND user_id = ?").bind_all(id, c.user_id).run();
  return nullptr;
}

// `s` must stand on a row selected by kPageHunt, whose column order the numbers 0 to 6 follow, and
// must not be stepped until this returns. A hunt without tallies gets an empty array.
json hunt_for_page(Db& db, const Stmt& s) {
  std::string id = s.text(0);
  json tallies = json::array();
  // A form without a pokemon_id of its own falls back to its species' id, as in kPageHunt.
  auto t = db.prepare(
      "SELECT f.name, coalesce(f.pokemon_id, f.species_id), t.count FROM hunt_tallies t "
      "JOIN forms f ON f.id = t.form_id WHERE t.hunt_id = ? ORDER BY t.created_at, t.id");
  t.bind_all(id);
  while (t.step()) tallies.push_back({{"formName", t.text(0)}, {"pokemonId", t.integer(1)}, {"count", t.integer(2)}});
  return json{{"id", id},
              {"formName", s.text(1)},
              {"gameName", s.text(2)},
              {"methodName", s.text(3)},
              {"pokemonId", s.integer(4)},
              {"odds", number_value(s.real(5))},
              {"count", s.integer(6)},
              {"tallies", std::move(tallies)}};
}

// Ends inside the WHERE clause, with a space, so that a caller can add another AND or an ORDER BY.
// The owner is its only placeholder and must be bound first.
constexpr const char* kPageHunt =
    "SELECT h.id, f.name, g.name, h.method_name, coalesce(f.pokemon_id, f.species_id), h.odds, h.count "
    "FROM hunts h JOIN forms f ON f.id = h.form_id JOIN games g ON g.id = h.game_id "
    "WHERE h.user_id = ? AND h.status = 'active' AND h.count_known = 1 AND h.phase_of IS NULL ";

}  // namespace

// 32 bytes are 256 bits; at 6 bits a character that takes 43 characters without padding.
bool is_overlay_token(std::string_view token) { return is_base64url(token, 43, 43); }

// Access rests on the token alone: no user is passed in, and the hunts are limited to the owner
// found in the overlay's row. A malformed token and an unknown one both give an empty result.
std::optional<json> overlay_state(Services& site, const std::string& token, const OverlayView& view) {
  if (!is_overlay_token(token)) return std::nullopt;
  Db& db = site.db.reader();
  auto o = db.prepare(
      "SELECT user_id, name, follow, hunt_ids, arrange, layout, design, color, sprite_shiny, show_sprite, "
      "show_name, show_odds, show_chance, show_others FROM overlays WHERE token = ?");
  o.bind_all(token);
  if (!o.step()) return std::nullopt;
  std::string owner = o.text(0);
  json settings = {{"name", o.text(1)},
                   {"follow", o.text(2)},
                   {"huntIds", stored_ids(o.text(3))},
                   {"arrange", o.text(4)},
                   {"layout", o.text(5)},
                   {"design", o.text(6)},
                   {"color", text_or_null(o, 7)},
                   {"spriteShiny", o.integer(8) != 0},
                   {"showSprite", o.integer(9) != 0},
                   {"showName", o.integer(10) != 0},
                   {"showOdds", o.integer(11) != 0},
                   {"showChance", o.integer(12) != 0},
                   {"showOthers", o.integer(13) != 0}};
  // The view replaces the stored choice for this answer only; `settings` still reports what is
  // stored.
  std::string follow = view.follow.value_or(settings["follow"].get<std::string>());
  // Once the view names a follow mode, its ids count even when there are none: "follow=hunts"
  // without a list shows no hunts, not the stored ones.
  std::vector<std::string> ids = view.follow ? view.hunt_ids : settings["huntIds"].get<std::vector<std::string>>();

  json hunts = json::array();
  if (follow == "hunts") {
    // One query per id keeps the order of the list. A hunt that is no longer active, or isn't the
    // owner's, is left out: three ids with one finished give two hunts.
    for (const auto& id : ids) {
      auto s = db.prepare(std::string(kPageHunt) + "AND h.id = ?");
      s.bind_all(owner, id);
      if (s.step()) hunts.push_back(hunt_for_page(db, s));
    }
  } else {
    // A hunt that was never counted ranks by its last update, so one updated at 12:00 comes before
    // one last counted at 11:00. With no matching hunt the list stays empty.
    auto s = db.prepare(std::string(kPageHunt) +
                        "ORDER BY coalesce(h.last_counted_at, h.updated_at) DESC, h.updated_at DESC LIMIT 1");
    s.bind_all(owner);
    if (s.step()) hunts.push_back(hunt_for_page(db, s));
  }
  return json{{"settings", std::move(settings)}, {"hunts", std::move(hunts)}};
}

void add_overlay_actions(ActionTable& t) {
  // The flag is true only for list_overlays, the one action here that writes nothing and takes no
  // lock.
  t.emplace("list-overlays", Action{true, list_overlays});
  t.emplace("create-overlay", Action{false, create_overlay});
  t.emplace("update-overlay", Action{false, update_overlay});
  t.emplace("new-overlay-link", Action{false, new_overlay_link});
  t.emplace("delete-overlay", Action{false, delete_overlay});
}

}  // namespace velmora::site
