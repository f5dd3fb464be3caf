// The public catalogue reads: the game catalogue, availability of a form, and the form search.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <regex>

#include "site_process.hpp"

namespace velmora::site::test {
namespace {

// The server sits behind a pointer so that a test can stop it, change the database and start
// another one on the same directory. The directory is declared first and so outlives the server.
class Catalogue : public ::testing::Test {
 protected:
  TempDir dir;
  std::unique_ptr<SiteProcess> site = std::make_unique<SiteProcess>(dir.path());

  // Hands back just the data member. A failed status is recorded but does not stop the test.
  json read(const std::string& path) {
    auto a = site->get("/api/desktop/data/" + path);
    EXPECT_EQ(a.status, 200) << path << ": " << a.raw;
    return a.body["data"];
  }
};

TEST_F(Catalogue, EveryGameHasAReleaseDateAndEveryMethodAReadableFormula) {
  json data = read("game-catalog");
  // The loops below would pass without checking anything if a list were empty, so each one must
  // have entries.
  for (const char* list : {"odds_games", "games", "shiny_methods", "transfer_routes", "game_coverage"}) {
    EXPECT_TRUE(data[list].is_array() && !data[list].empty()) << list;
  }
  std::set<std::string> slugs;
  std::regex date(R"(\d{4}-\d{2}-\d{2})");
  // Starting from 0 and demanding a strictly greater id each time rejects duplicates as well as a
  // wrong order.
  int64_t last_id = 0;
  for (const auto& g : data["games"]) {
    EXPECT_TRUE(g["release_date"].is_string() && std::regex_match(g["release_date"].get<std::string>(), date)) << g;
    EXPECT_GT(g["id"].get<int64_t>(), last_id) << "ordered by id";
    last_id = g["id"];
    slugs.insert(g["slug"]);
  }
  // These slugs must be present, but further games may be added without changing the test.
  for (const char* slug : {"red-blue", "gold-silver", "firered-leafgreen", "x-y", "sword-shield", "the-crown-tundra",
                           "legends-arceus", "scarlet-violet", "legends-za"}) {
    EXPECT_TRUE(slugs.count(slug)) << slug;
  }
  for (const auto& g : data["odds_games"]) {
    EXPECT_GE(g["base_shiny_odds"].get<double>(), 1.0) << g;
    EXPECT_TRUE(g["has_breeding"].is_boolean());
  }
  for (const auto& m : data["shiny_methods"]) {
    SCOPED_TRACE(m.dump());
    const json& f = m["odds_formula"];
    ASSERT_TRUE(f.is_object());
    // The kind decides which member holds the numbers: extraRolls, denominator or steps. A new
    // kind needs a branch here, or it fails the check below.
    std::string kind = f["kind"];
    EXPECT_TRUE(kind == "rolls" || kind == "fixed" || kind == "steps");
    if (kind == "rolls") {
      EXPECT_TRUE(f["extraRolls"].is_number_integer() && f["extraRolls"] >= 0);
    } else if (kind == "fixed") {
      EXPECT_GE(f["denominator"].get<double>(), 1.0);
    } else {
      EXPECT_FALSE(f["steps"].empty());
    }
    EXPECT_TRUE(m["applies_to"].is_array() && m["stacks_with"].is_array() && m["how_match"].is_array());
    EXPECT_TRUE(m["is_modifier"].is_boolean());
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(m["source_url"].get<std::string>().rfind("https://", 0), 0u);
  }
}

TEST_F(Catalogue, NameSearchFoldsCaseAndAccentsAndNeverFindsBattleOnlyForms) {
  // The same name in small letters, in capitals and without accents. The first two are
  // percent-encoded UTF-8, where %C3%A9 is é and %C3%89 is É.
  for (const char* text : {"flab%C3%A9b%C3%A9", "FLAB%C3%89B%C3%89", "flabebe"}) {
    SCOPED_TRACE(text);
    json hits = read(std::string("search-forms?name=") + text + "&limit=8");
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0], json::parse(R"({"id":669,"name":"Flabébé","slug":"flabebe-red","is_default":true,
                                       "pokemon_id":669,"species":{"id":669,"slug":"flabebe"}})"));
  }
  json mr = read("search-forms?name=mr.%20mime&limit=8");
  ASSERT_FALSE(mr.empty());
  EXPECT_EQ(mr[0]["name"], "Mr. Mime");
  // wildcards are plain characters
  EXPECT_TRUE(read("search-forms?name=pi%25chu&limit=8").empty());
  // In an SQL LIKE pattern both _ and % would let these searches match Pikachu. They must find
  // nothing, while the search for "10%" (%25 is an encoded percent sign) finds the name that
  // really contains it.
  EXPECT_TRUE(read("search-forms?name=pi_achu&limit=8").empty());
  EXPECT_EQ(read("search-forms?name=10%25&limit=8")[0]["name"], "10% Zygarde");

  json venusaur = read("search-forms?species_id=3&limit=50");
  for (const auto& hit : venusaur) EXPECT_NE(hit["slug"], "venusaur-mega") << "Mega Venusaur is battle-only";
  // The search by species was just shown to leave out the Mega form. An equal number of hits by
  // name means that the other route leaves it out too.
  EXPECT_EQ(read("search-forms?name=venusaur&limit=50").size(), venusaur.size());
}

TEST_F(Catalogue, SpeciesSearchListsTheDefaultFormFirstUpToTheLimit) {
  json unown = read("search-forms?species_id=201&limit=50");
  EXPECT_EQ(unown.size(), 28u);
  EXPECT_EQ(unown[0]["name"], "Unown");
  EXPECT_EQ(unown[0]["is_default"], true);
  EXPECT_EQ(read("search-forms?species_id=201&limit=3").size(), 3u);
  json xerneas = read("search-forms?species_id=716&limit=50");
  ASSERT_FALSE(xerneas.empty());
  // A form id need not equal its species id, so the two must not be swapped when looking up a
  // default form.
  EXPECT_EQ(xerneas[0]["id"], 10132) << "species 716's default form is 10132";
  EXPECT_TRUE(read("search-forms?species_id=4000&limit=8").empty());
}

TEST_F(Catalogue, AFormWithMoreThanAThousandRowsIsServedWhole) {
  // The server is stopped before the test writes to its database file and started again after the
  // file is closed.
  site->stop();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() + "/site.sqlite3").c_str(), &db), SQLITE_OK);
  // One transaction around the inserts saves a commit for each row.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO availability (form_id, game_id, method, location, conditions, shiny_status, kind, "
                     "regions, areas, status) VALUES (10001, 25, 'wild', ?, '{\"how\":[\"walk\"]}', 'available', "
                     "'test', '[]', '[]', ?)",
                     -1, &insert, nullptr);
  // Rows 0 to 1199 are published and the last five, 1200 to 1204, are drafts, which gives the 1200
  // expected below.
  for (int i = 0; i < 1205; ++i) {
    std::string place = "Place " + std::to_string(i);
    // The string ends with each round, so SQLite has to make its own copy. The status is a literal
    // that stays valid, so it can be bound without one.
    sqlite3_bind_text(insert, 1, place.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, i < 1200 ? "published" : "draft", -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    // A statement must be reset before its parameters can be bound again.
    sqlite3_reset(insert);
  }
  // The statement goes first, because sqlite3_close refuses to close a connection that still has
  // one.
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  site = std::make_unique<SiteProcess>(dir.path());
  json data = read("form-availability?form_id=10001");
  json rows = data["availability"];
  // The form may have rows of its own besides the inserted ones, so this is a lower bound. The
  // exact count further down looks at the kind 'test' alone.
  ASSERT_GE(rows.size(), 1200u);
  int64_t last_id = 0;
  size_t test_rows = 0;
  for (const auto& row : rows) {
    EXPECT_GT(row["id"].get<int64_t>(), last_id) << "ordered by id";
    last_id = row["id"];
    EXPECT_EQ(row["form_id"], 10001);
    // The status column decides which rows are served but is not part of the answer. The
    // conditions were stored as text and must come out as a JSON object.
    EXPECT_FALSE(row.contains("status"));
    EXPECT_TRUE(row["conditions"].is_object());
    if (row["kind"] == "test") ++test_rows;
  }
  EXPECT_EQ(test_rows, 1200u) << "every published row, and no draft";
  EXPECT_EQ(rows[0].size(), 18u);
  EXPECT_TRUE(data["home_blocks"].is_array());
}

TEST_F(Catalogue, HomeBlocksAndAnUnknownForm) {
  json cosplay = read("search-forms?name=pikachu%20rock&limit=8");
  ASSERT_FALSE(cosplay.empty());
  // The form's id is taken from the search result, so the test does not depend on a fixed number.
  json blocks = read("form-availability?form_id=" + std::to_string(cosplay[0]["id"].get<int>()))["home_blocks"];
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0]["game_id"], 16);
  // An unknown but well-formed id is no error: it answers 200 with both lists empty.
  EXPECT_EQ(read("form-availability?form_id=999999"), json::parse(R"({"availability":[],"home_blocks":[]})"));
}

TEST_F(Catalogue, TheSiteAndTheAppsSpeciesTableAgree) {
  std::ifstream file(std::string(VELMORA_SOURCE_DIR) + "/ui/watch/data/species.json");
  json table = json::parse(file);
  // The exact sizes are pinned, so adding species or forms to the app's table means changing these
  // numbers too.
  ASSERT_EQ(table["names"].size(), 1025u);
  ASSERT_EQ(table["formSpecies"].size(), 1579u);
  // A sample that includes the first and the last species of the table.
  for (int species : {1, 29, 83, 201, 669, 716, 772, 869, 1025}) {
    SCOPED_TRACE(species);
    json hits = read("search-forms?species_id=" + std::to_string(species) + "&limit=50");
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0]["id"], table["defaultForm"][std::to_string(species)]);
    // The names are an array that starts at 0, so species 669 is at index 668. The other two
    // tables are looked up by the id as text.
    EXPECT_EQ(hits[0]["name"], table["names"][species - 1]["name"]);
    // Checks the way back as well: each form the site returns must belong to the same species in
    // the app's table.
    for (const auto& hit : hits) EXPECT_EQ(table["formSpecies"][std::to_string(hit["id"].get<int>())], species);
  }
}

}  // namespace
}  // namespace velmora::site::test
