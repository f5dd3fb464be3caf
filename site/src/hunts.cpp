// Hunt, phase and tally actions. Every statement names the user, so another user's row behaves
// exactly like a missing one. The count actions are single UPDATE ... RETURNING statements.
#include "actions.hpp"
#include "body.hpp"
#include "columns.hpp"
#include "crypto.hpp"
#include "timeutil.hpp"

namespace velmora::site {

namespace {

// These limits apply to the numbers a single request carries. The step and seconds limits hold in
// both directions, so a correction can take away as much as one step can add.
constexpr int64_t kCountMax = 10'000'000;
constexpr int64_t kStepMax = 100'000;
constexpr int64_t kSecondsMax = 86'400;
constexpr size_t kMaxTallies = 8;
// Equal to the LIMIT in list_hunts, so the ids of one full listing fit into a single list-tallies
// request. Change the two together.
constexpr size_t kMaxListedHunts = 300;
// Idempotency keys are kept 8 days: a step resent within a week is never applied twice (unless
// the user has sent more keyed steps since than the site keeps per user).
constexpr int64_t kKeptKeysMs = 8LL * 24 * 3600 * 1000;

// A bare comma-separated list, so it can be expanded inside the braces of the allowed values in
// read_details.
#define VELMORA_BALLS                                                                                                 \
  "poke", "great", "ultra", "master", "premier", "safari", "sport", "park", "dream", "beast", "cherish", "fast",      \
      "level", "lure", "heavy", "love", "friend", "moon", "net", "dive", "nest", "repeat", "timer", "luxury", "dusk", \
      "heal", "quick", "feather", "wing", "jet", "leaden", "gigaton", "origin", "strange"

// hunt_row reads these columns by position: 0 to 20 come from hunts, 21 to 24 from forms, 25 and
// 26 from species, 27 and 28 from games. A column added in the middle shifts all the later indexes
// there. The text ends in a space so that a WHERE clause can be appended.
constexpr const char* kHuntSelect =
    "SELECT h.id, h.form_id, h.game_id, h.method_slug, h.method_name, h.odds, h.count, h.count_start, "
    "h.count_known, h.time_spent, h.phase_of, h.phase_at, h.status, h.note, h.nickname, h.ball, h.gender, "
    "h.caught_on, h.started_at, h.found_at, h.updated_at, f.name, f.slug, f.is_default, f.pokemon_id, s.id, s.slug, "
    "g.name, g.slug FROM hunts h JOIN forms f ON f.id = h.form_id JOIN species s ON s.id = f.species_id "
    "JOIN games g ON g.id = h.game_id ";

// Builds the nested species, forms and games objects first and then moves them into the row. The
// statement must be one made from kHuntSelect and already stepped onto a row.
json hunt_row(const Stmt& s) {
  json species = Row().add("id", s.integer(25)).add("slug", s.text(26)).take();
  json forms = Row()
                   .add("name", s.text(21))
                   .add("slug", s.text(22))
                   .add("is_default", s.integer(23) != 0)
                   .add("pokemon_id", int_or_null(s, 24))
                   .add("species", std::move(species))
                   .take();
  json games = Row().add("name", s.text(27)).add("slug", s.text(28)).take();
  return Row()
      .add("id", s.text(0))
      .add("form_id", s.integer(1))
      .add("game_id", s.integer(2))
      .add("method_slug", text_or_null(s, 3))
      .add("method_name", s.text(4))
      .add("odds", number_value(s.real(5)))
      .add("count", s.integer(6))
      .add("count_start", s.integer(7))
      .add("count_known", s.integer(8) != 0)
      .add("time_spent", s.integer(9))
      .add("phase_of", text_or_null(s, 10))
      .add("phase_at", int_or_null(s, 11))
      .add("status", s.text(12))
      .add("note", text_or_null(s, 13))
      .add("nickname", text_or_null(s, 14))
      .add("ball", text_or_null(s, 15))
      .add("gender", text_or_null(s, 16))
      .add("caught_on", text_or_null(s, 17))
      .add("started_at", s.text(18))
      .add("found_at", text_or_null(s, 19))
      .add("updated_at", s.text(20))
      .add("forms", std::move(forms))
      .add("games", std::move(games))
      .take();
}

json hunt_list(Stmt& s) {
  json rows = json::array();
  while (s.step()) rows.push_back(hunt_row(s));
  return rows;
}

// The answer of an update that names its row: [{"id": ...}] when a row changed, [] otherwise.
json changed_ids(Stmt& s) {
  json out = json::array();
  while (s.step()) out.push_back({{"id", s.text(0)}});
  return out;
}

// Checks the range only. Whether the id exists is a separate question, which existing_form and
// create_hunt put to the catalogue.
int64_t catalogue_id(const Body& b, std::string_view name) { return b.integer(name, 1, kMaxCatalogueId); }

int64_t existing_form(ActionContext& c, const Body& b, std::string_view name = "form_id") {
  int64_t id = catalogue_id(b, name);
  if (!c.site.catalogue.form_exists(id)) refuse_bad_value(std::string(name) + " names no Pokémon form.");
  return id;
}

[[noreturn]] void hunt_not_on_the_go() { refuse(404, "not_found", "That hunt isn't on the go."); }

// Finds are left out, and beyond 300 rows the least recently updated hunts are cut off. The id as
// second sort key keeps the order stable when two hunts share an updated_at.
json list_hunts(ActionContext& c) {
  Body b(c.body, {});
  Db& db = c.site.db.reader();
  auto s = db.prepare(std::string(kHuntSelect) +
                      "WHERE h.user_id = ? AND h.status IN ('active', 'ended') "
                      "ORDER BY h.updated_at DESC, h.id LIMIT 300");
  s.bind_all(c.user_id);
  return hunt_list(s);
}

// Phases come in the order of the count they were logged at. Those without a count go last, sorted
// by find time and then by id.
json list_phases(ActionContext& c) {
  Body b(c.body, {"hunt_id"});
  auto hunt = b.uuid("hunt_id");
  Db& db = c.site.db.reader();
  auto s = db.prepare(std::string(kHuntSelect) +
                      "WHERE h.user_id = ? AND h.phase_of = ? "
                      "ORDER BY h.phase_at NULLS LAST, h.found_at NULLS LAST, h.id");
  s.bind_all(c.user_id, hunt);
  return hunt_list(s);
}

json list_tallies(ActionContext& c) {
  Body b(c.body, {"hunt_ids"});
  auto ids = b.uuid_list("hunt_ids", kMaxListedHunts);
  json rows = json::array();
  Db& db = c.site.db.reader();
  // The ids travel as one JSON array in a single parameter, which json_each turns into rows, so
  // the statement text is the same for any number of ids. The join on hunts silently drops ids
  // that belong to another user.
  auto s = db.prepare(
      "SELECT t.id, t.hunt_id, t.form_id, t.count, t.created_at, f.name, f.pokemon_id, f.species_id "
      "FROM hunt_tallies t JOIN hunts h ON h.id = t.hunt_id JOIN forms f ON f.id = t.form_id "
      "WHERE h.user_id = ? AND t.hunt_id IN (SELECT value FROM json_each(?)) ORDER BY t.created_at, t.id");
  s.bind_all(c.user_id, json(ids).dump());
  while (s.step()) {
    rows.push_back(
        {{"id", s.integer(0)},
         {"hunt_id", s.text(1)},
         {"form_id", s.integer(2)},
         {"count", s.integer(3)},
         {"created_at", s.text(4)},
         {"forms", {{"name", s.text(5)}, {"pokemon_id", int_or_null(s, 6)}, {"species", {{"id", s.integer(7)}}}}}});
  }
  return rows;
}

json species_breedable(ActionContext& c) {
  Body b(c.body, {"species_id"});
  auto breedable = c.site.catalogue.breedable(catalogue_id(b, "species_id"));
  // No answer from the catalogue becomes plain null, which the caller can tell apart from a
  // breedable value of false.
  if (!breedable) return nullptr;
  return json{{"breedable", *breedable}};
}

// The client chooses the id, which is what lets a resent request be recognised. The lock is held
// from the lookup to the insert, so no other holder of it can take the id in between.
json create_hunt(ActionContext& c) {
  Body b(c.body, {"id", "form_id", "game_id", "method_slug", "method_name", "odds", "count", "count_start",
                  "count_known", "status", "started_at", "updated_at"});
  auto id = b.uuid("id");
  auto form = existing_form(c, b);
  auto game = catalogue_id(b, "game_id");
  if (!c.site.catalogue.game_exists(game)) refuse_bad_value("game_id names no game.");
  auto method_slug = b.text_or_null("method_slug", 80);
  auto method_name = b.text("method_name", 1, 80);
  auto odds = b.number("odds", 1, 100000);
  auto count = b.integer("count", 0, kCountMax);
  auto count_start = b.integer("count_start", 0, kCountMax);
  // A new hunt has no steps of its own yet: taken over at 250, it has to send 250 for both.
  if (count != count_start) refuse_bad_value("count and count_start must be the same for a new hunt.");
  auto count_known = b.boolean("count_known");
  // The result is dropped because the INSERT writes 'active' itself; the call only checks what was
  // sent.
  b.one_of("status", {"active"});
  auto started_at = b.timestamp("started_at");
  auto updated_at = b.timestamp("updated_at");

  auto lock = c.site.db.lock();
  // Empty means the id is free, true means the same hunt is already stored, and false means the id
  // belongs to a different hunt or another user.
  std::optional<bool> same;
  {
    // Looks up by id alone so that another user's hunt counts as a clash too. method_slug uses IS
    // because it may be NULL, and = would then yield NULL instead of a match. The current count
    // and status are not compared, since steps and finds may have changed them after the first
    // send.
    auto existing = c.site.db.prepare(
        "SELECT user_id = ? AND form_id = ? AND game_id = ? AND method_slug IS ? AND method_name = ? AND odds = ? "
        "AND count_start = ? AND count_known = ? AND started_at = ? FROM hunts WHERE id = ?");
    existing.bind_all(c.user_id, form, game, method_slug, method_name, odds, count_start, count_known, started_at, id);
    if (existing.step()) same = existing.integer(0) != 0;
  }
  // The same hunt sent again (its first answer was lost) is a success; anything else is a clash.
  if (same) {
    if (*same) return nullptr;
    refuse(409, "conflict", "That hunt id is taken.");
  }
  c.site.db
      .prepare(
          "INSERT INTO hunts (id, user_id, form_id, game_id, method_slug, method_name, odds, count, count_start, "
          "count_known, time_spent, status, started_at, updated_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, 'active', ?, ?)")
      .bind_all(id, c.user_id, form, game, method_slug, method_name, odds, count, count_start, count_known, started_at,
                updated_at)
      .run();
  return nullptr;
}

json delete_hunt(ActionContext& c) {
  Body b(c.body, {"hunt_id"});
  auto hunt = b.uuid("hunt_id");
  auto lock = c.site.db.lock();
  // Unlinking the phases and deleting the hunt are committed together, so no phase is left
  // pointing at a deleted hunt, nor unlinked from one that stayed. An unknown hunt changes no rows
  // and still answers null.
  Db::Transaction tx(c.site.db);
  // Its phases are finds of their own and stay in the Pokédex.
  c.site.db.prepare("UPDATE hunts SET phase_of = NULL WHERE user_id = ? AND phase_of = ?")
      .bind_all(c.user_id, hunt)
      .run();
  c.site.db.prepare("DELETE FROM hunts WHERE id = ? AND user_id = ?").bind_all(hunt, c.user_id).run();
  tx.commit();
  return nullptr;
}

// Only an active hunt can become a find, so a second send matches no row, answers [] and leaves
// the first find's dates alone.
json mark_found(ActionContext& c) {
  Body b(c.body, {"hunt_id", "found_at", "caught_on", "updated_at"});
  auto hunt = b.uuid("hunt_id");
  auto found_at = b.timestamp_or_null("found_at");
  auto caught_on = b.catch_date_or_null("caught_on");
  auto updated_at = b.timestamp("updated_at");
  auto lock = c.site.db.lock();
  auto s = c.site.db.prepare(
      "UPDATE hunts SET status = 'found', found_at = ?, caught_on = ?, updated_at = ? "
      "WHERE id = ? AND user_id = ? AND status = 'active' RETURNING id");
  s.bind_all(found_at, caught_on, updated_at, hunt, c.user_id);
  return changed_ids(s);
}

// The status is not looked at, so ended and found hunts can be edited as well. Phases are excluded
// and answer [].
json edit_hunt(ActionContext& c) {
  Body b(c.body, {"hunt_id", "method_name", "odds", "note", "updated_at"});
  auto hunt = b.uuid("hunt_id");
  auto method_name = b.text("method_name", 1, 80);
  auto odds = b.number("odds", 1, 100000);
  auto note = b.text_or_null("note", 500, Count::code_points);
  auto updated_at = b.timestamp("updated_at");
  auto lock = c.site.db.lock();
  auto s = c.site.db.prepare(
      "UPDATE hunts SET method_name = ?, odds = ?, note = ?, updated_at = ? "
      "WHERE id = ? AND user_id = ? AND phase_of IS NULL RETURNING id");
  s.bind_all(method_name, odds, note, updated_at, hunt, c.user_id);
  return changed_ids(s);
}

json set_status(ActionContext& c) {
  Body b(c.body, {"hunt_id", "status", "updated_at"});
  auto hunt = b.uuid("hunt_id");
  auto status = b.one_of("status", {"active", "ended"});
  auto updated_at = b.timestamp("updated_at");
  auto lock = c.site.db.lock();
  // Ending and resuming only: a find (or a phase) is never turned back into a hunt here.
  auto s = c.site.db.prepare(
      "UPDATE hunts SET status = ?, found_at = NULL, caught_on = NULL, updated_at = ? "
      "WHERE id = ? AND user_id = ? AND status IN ('active', 'ended') AND phase_of IS NULL RETURNING id");
  s.bind_all(status, updated_at, hunt, c.user_id);
  return changed_ids(s);
}

// An empty member is stored as NULL.
struct CatchDetails {
  std::optional<std::string> nickname, ball, gender, caught_on;
};

// Serves both save_details and log_phase, where these members are optional. A member that is
// absent and one that is null both end up empty here, so a caller that must tell them apart has to
// ask b.has itself.
CatchDetails read_details(const Body& b) {
  CatchDetails d;
  if (b.has("nickname")) d.nickname = b.text_or_null("nickname", 20, Count::code_points);
  if (b.has("ball")) d.ball = b.one_of_or_null("ball", {VELMORA_BALLS});
  if (b.has("gender")) d.gender = b.one_of_or_null("gender", {"male", "female", "genderless"});
  if (b.has("caught_on")) d.caught_on = b.catch_date_or_null("caught_on");
  return d;
}

json save_details(ActionContext& c) {
  Body b(c.body, {"hunt_id", "nickname", "ball", "gender", "updated_at"}, {"caught_on"});
  auto hunt = b.uuid("hunt_id");
  auto d = read_details(b);
  auto updated_at = b.timestamp("updated_at");
  auto lock = c.site.db.lock();
  // Without caught_on the stored date stays.
  auto s = c.site.db.prepare(
      "UPDATE hunts SET nickname = ?, ball = ?, gender = ?, updated_at = ?, "
      "caught_on = CASE WHEN ? THEN ? ELSE caught_on END WHERE id = ? AND user_id = ? RETURNING id");
  // The b.has flag picks the CASE branch: without caught_on it is false and the old date stays,
  // while an explicit null makes it true and clears the date.
  s.bind_all(d.nickname, d.ball, d.gender, updated_at, b.has("caught_on"), d.caught_on, hunt, c.user_id);
  return changed_ids(s);
}

// A count, time or tally step on a hunt that is no longer on the go answers null (HTTP 200): the
// app then drops what it still holds for it.
json returned_number(Stmt& s) {
  if (!s.step()) return nullptr;
  json v = s.integer(0);
  // Steps to the end so the statement is finished: outside a transaction, SQLite commits an UPDATE
  // ... RETURNING only once it has completed.
  while (s.step()) {
  }
  return v;
}

// What one step is, as far as its key is concerned: the key stands for exactly this change.
struct Step {
  // Part of the comparison so that a key used for 60 counts does not pass for one used for 60
  // seconds.
  const char* action;
  std::optional<int64_t> form;  // tallies only
  int64_t amount;
};

// Applies a step once per Idempotency-Key: the first time it runs `apply` and keeps the key (when
// the step was applied); a repeat answers `saved`, the total as it stands now. Without a key it
// only applies. The caller holds the database lock.
template <class Apply, class Saved>
json keyed_step(ActionContext& c, const std::string& hunt, const Step& step, Apply apply, Saved saved) {
  // Without a key there is just the one statement, so no transaction is opened around it.
  if (c.idempotency_key.empty()) return apply();
  Db& db = c.site.db;
  // The change and its key are committed together. A change kept without its key would be applied
  // again on a resend, and a key kept without its change would make the resend skip it.
  Db::Transaction tx(db);
  std::optional<bool> same;
  {
    // A key is looked up per user and hunt, and the selected expression says whether it stood for
    // the same change. If it was kept for a bump of 5, a resend of 5 gives true and a bump of 6
    // gives false, which is refused with 422. form_id uses IS because it is NULL for steps other
    // than tallies.
    auto seen = db.prepare(
        "SELECT action = ? AND form_id IS ? AND amount = ? FROM applied_keys "
        "WHERE user_id = ? AND hunt_id = ? AND key = ?");
    seen.bind_all(step.action, step.form, step.amount, c.user_id, hunt, c.idempotency_key);
    if (seen.step()) same = seen.integer(0) != 0;
  }
  if (same) {
    if (!*same) refuse(422, "key_reused", "That Idempotency-Key was used for another change.");
    // The total is read afresh: if the first send reached 105 and another step then made it 108,
    // the repeat answers 108.
    json total = saved();
    tx.commit();
    return total;
  }
  json total = apply();
  // A null total means nothing was changed, so the key is not kept. The same key can still be
  // applied later, for example after the hunt is resumed.
  if (!total.is_null()) {
    int64_t now = now_ms();
    // Removes old keys of all users, not just this one. The lookup above does not check age, so an
    // old key keeps counting until this delete reaches it.
    db.prepare("DELETE FROM applied_keys WHERE created_ms < ?").bind_all(now - kKeptKeysMs).run();
    // Each of the user's keys gets the next number, so the user's oldest beyond the bound go by
    // one indexed range, however many keys the user sends.
    int64_t seq = 1;
    {
      auto last = db.prepare("SELECT max(seq) FROM applied_keys WHERE user_id = ?");
      last.bind_all(c.user_id);
      // max over no rows gives NULL, and the numbering then starts at 1.
      if (last.step() && !last.is_null(0)) seq = last.integer(0) + 1;
    }
    db.prepare(
          "INSERT INTO applied_keys (user_id, hunt_id, key, action, form_id, amount, created_ms, seq) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
        .bind_all(c.user_id, hunt, c.idempotency_key, step.action, step.form, step.amount, now, seq)
        .run();
    // Keeps the newest keys_per_user numbers: with a bound of 3 and seq at 10, numbers up to 7 go
    // and 8, 9 and 10 stay.
    db.prepare("DELETE FROM applied_keys WHERE user_id = ? AND seq <= ?")
        .bind_all(c.user_id, seq - c.site.options.keys_per_user)
        .run();
  }
  tx.commit();
  return total;
}

// The first lambda applies the step and the second only reads the total for a repeat. Both capture
// by reference, which is sound because keyed_step calls them before it returns, while the lock is
// still held.
json bump_hunt(ActionContext& c) {
  Body b(c.body, {"hunt_id", "delta"});
  auto hunt = b.uuid("hunt_id");
  auto delta = b.integer("delta", -kStepMax, kStepMax);
  auto lock = c.site.db.lock();
  return keyed_step(
      c, hunt, {"bump-hunt", std::nullopt, delta},
      [&] {
        // The count stops at 0, so a delta of -5 on a count of 3 gives 0. The addition happens
        // inside the UPDATE, so it works on the stored count and not on one the client remembers.
        auto s = c.site.db.prepare(
            "UPDATE hunts SET count = max(0, count + ?), last_counted_at = ? "
            "WHERE id = ? AND user_id = ? AND status = 'active' RETURNING count");
        s.bind_all(delta, now_iso(), hunt, c.user_id);
        return returned_number(s);
      },
      [&] {
        auto s = c.site.db.prepare("SELECT count FROM hunts WHERE id = ? AND user_id = ? AND status = 'active'");
        s.bind_all(hunt, c.user_id);
        return returned_number(s);
      });
}

json add_hunt_time(ActionContext& c) {
  Body b(c.body, {"hunt_id", "seconds"});
  auto hunt = b.uuid("hunt_id");
  auto seconds = b.integer("seconds", -kSecondsMax, kSecondsMax);
  auto lock = c.site.db.lock();
  return keyed_step(
      c, hunt, {"add-hunt-time", std::nullopt, seconds},
      [&] {
        // Works like the count step, with the same floor at 0, but leaves last_counted_at alone.
        auto s = c.site.db.prepare(
            "UPDATE hunts SET time_spent = max(0, time_spent + ?) "
            "WHERE id = ? AND user_id = ? AND status = 'active' RETURNING time_spent");
        s.bind_all(seconds, hunt, c.user_id);
        return returned_number(s);
      },
      [&] {
        auto s = c.site.db.prepare("SELECT time_spent FROM hunts WHERE id = ? AND user_id = ? AND status = 'active'");
        s.bind_all(hunt, c.user_id);
        return returned_number(s);
      });
}

json add_hunt_tally(ActionContext& c) {
  Body b(c.body, {"hunt_id", "form_id", "step"});
  auto hunt = b.uuid("hunt_id");
  // Only the range is checked, since a form the hunt does not track has no tally row and the step
  // then answers null.
  auto form = catalogue_id(b, "form_id");
  auto step = b.integer("step", -kStepMax, kStepMax);
  auto lock = c.site.db.lock();
  return keyed_step(
      c, hunt, {"add-hunt-tally", form, step},
      [&] {
        // The tally is found by hunt and form alone, so the EXISTS part is what ties it to this
        // user and to an active hunt. That is why hunt is bound twice.
        auto s = c.site.db.prepare(
            "UPDATE hunt_tallies SET count = max(0, count + ?) WHERE hunt_id = ? AND form_id = ? AND EXISTS "
            "(SELECT 1 FROM hunts WHERE id = ? AND user_id = ? AND status = 'active') RETURNING count");
        s.bind_all(step, hunt, form, hunt, c.user_id);
        return returned_number(s);
      },
      [&] {
        auto s = c.site.db.prepare(
            "SELECT t.count FROM hunt_tallies t JOIN hunts h ON h.id = t.hunt_id "
            "WHERE t.hunt_id = ? AND t.form_id = ? AND h.user_id = ? AND h.status = 'active'");
        s.bind_all(hunt, form, c.user_id);
        return returned_number(s);
      });
}

bool hunt_is_active(ActionContext& c, const std::string& hunt) {
  auto s = c.site.db.prepare("SELECT 1 FROM hunts WHERE id = ? AND user_id = ? AND status = 'active'");
  s.bind_all(hunt, c.user_id);
  return s.step();
}

// Asking again for a form that is already tracked is a success and answers its current count. The
// check, the limit and the insert run under one lock, so two requests cannot both take the last
// place.
json track_hunt_tally(ActionContext& c) {
  Body b(c.body, {"hunt_id", "form_id"});
  auto hunt = b.uuid("hunt_id");
  auto form = existing_form(c, b);
  auto lock = c.site.db.lock();
  Db::Transaction tx(c.site.db);
  if (!hunt_is_active(c, hunt)) hunt_not_on_the_go();
  {
    auto s = c.site.db.prepare("SELECT count FROM hunt_tallies WHERE hunt_id = ? AND form_id = ?");
    s.bind_all(hunt, form);
    // Comes before the limit, so a hunt with all 8 places taken can still ask for one of its own.
    // Nothing has been written yet, so leaving without a commit loses nothing.
    if (s.step()) return s.integer(0);
  }
  int64_t tracked = 0;
  {
    auto n = c.site.db.prepare("SELECT count(*) FROM hunt_tallies WHERE hunt_id = ?");
    n.bind_all(hunt);
    n.step();
    tracked = n.integer(0);
  }
  // With 7 tracked the insert goes ahead and makes 8; with 8 it is refused.
  if (static_cast<size_t>(tracked) >= kMaxTallies) refuse(409, "limit", "A hunt tracks at most 8 other Pokémon.");
  c.site.db.prepare("INSERT INTO hunt_tallies (hunt_id, form_id, count, created_at) VALUES (?, ?, 0, ?)")
      .bind_all(hunt, form, now_iso())
      .run();
  tx.commit();
  return 0;
}

// Sets an absolute value, so a resend gives the same count and needs no key. Unlike the steps, it
// refuses with 404 when the hunt is not active, instead of answering null.
json set_hunt_count(ActionContext& c) {
  Body b(c.body, {"hunt_id", "count"});
  auto hunt = b.uuid("hunt_id");
  auto count = b.integer("count", 0, kCountMax);
  auto lock = c.site.db.lock();
  auto s = c.site.db.prepare(
      "UPDATE hunts SET count = ?, last_counted_at = ? WHERE id = ? AND user_id = ? AND status = 'active' "
      "RETURNING count");
  s.bind_all(count, now_iso(), hunt, c.user_id);
  json total = returned_number(s);
  if (total.is_null()) hunt_not_on_the_go();
  return total;
}

// Stores a find of another form as its own row, with game, method and odds copied from the parent
// hunt. The parent is only read, so its count runs on.
json log_phase(ActionContext& c) {
  Body b(c.body, {"hunt_id", "form_id"}, {"nickname", "ball", "gender", "caught_on"});
  auto parent = b.uuid("hunt_id");
  auto form = existing_form(c, b);
  auto d = read_details(b);
  auto lock = c.site.db.lock();
  // phase_of IS NULL keeps the nesting one level deep: a phase cannot be the parent of another
  // phase.
  auto s = c.site.db.prepare(
      "SELECT game_id, method_slug, method_name, odds, count FROM hunts "
      "WHERE id = ? AND user_id = ? AND status = 'active' AND phase_of IS NULL");
  s.bind_all(parent, c.user_id);
  if (!s.step()) hunt_not_on_the_go();
  int64_t game = s.integer(0);
  auto method_slug = s.text_or_null(1);
  auto method_name = s.text(2);
  double odds = s.real(3);
  int64_t at = s.integer(4);
  // Finishes the SELECT before the same table is written; the values needed from it are already in
  // local variables.
  while (s.step()) {
  }
  std::string id = new_uuid();
  std::string now = now_iso();
  // The parent's current count goes into both count and phase_at, with count_start at 0. A phase
  // logged at 1200 stores 1200 twice and spends no time of its own. One timestamp fills
  // started_at, found_at and updated_at, so the three agree exactly.
  c.site.db
      .prepare(
          "INSERT INTO hunts (id, user_id, form_id, game_id, method_slug, method_name, odds, count, count_start, "
          "count_known, time_spent, phase_of, phase_at, status, nickname, ball, gender, caught_on, started_at, "
          "found_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 1, 0, ?, ?, 'found', ?, ?, ?, ?, ?, ?, ?)")
      .bind_all(id, c.user_id, form, game, method_slug, method_name, odds, at, parent, at, d.nickname, d.ball, d.gender,
                d.caught_on, now, now, now)
      .run();
  return id;
}

}  // namespace

// The step actions repeat their name in the Step they pass to keyed_step, where it is stored with
// the key. Renaming one there makes a resend of an older key look like a different change.
void add_hunt_actions(ActionTable& t) {
  t.emplace("list-hunts", Action{true, list_hunts});
  t.emplace("list-phases", Action{false, list_phases});
  t.emplace("list-tallies", Action{false, list_tallies});
  t.emplace("species-breedable", Action{false, species_breedable});
  t.emplace("create-hunt", Action{false, create_hunt});
  t.emplace("delete-hunt", Action{false, delete_hunt});
  t.emplace("mark-found", Action{false, mark_found});
  t.emplace("edit-hunt", Action{false, edit_hunt});
  t.emplace("set-status", Action{false, set_status});
  t.emplace("save-details", Action{false, save_details});
  t.emplace("bump-hunt", Action{false, bump_hunt});
  t.emplace("add-hunt-time", Action{false, add_hunt_time});
  t.emplace("add-hunt-tally", Action{false, add_hunt_tally});
  t.emplace("track-hunt-tally", Action{false, track_hunt_tally});
  t.emplace("set-hunt-count", Action{false, set_hunt_count});
  t.emplace("log-phase", Action{false, log_phase});
}

}  // namespace velmora::site
