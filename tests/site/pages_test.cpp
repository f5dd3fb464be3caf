// Overlay records and pages, sprite pictures, update manifests and the development aids.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "site_process.hpp"

namespace velmora::site::test {
namespace {

// Each test gets its own folder, server process and signed-in user, so counts such as the ten
// overlays start from nothing.
class Overlays : public ::testing::Test {
 protected:
  // The order of these members matters: they are built from top to bottom and destroyed in
  // reverse. The server needs the folder to exist, and the sign-in needs the running server.
  TempDir dir;
  SiteProcess site{dir.path()};
  SignedIn ash = sign_in(site, "ash@example.com");

  // Returns the body without the status. Tests that care about a refusal's status use site.data
  // directly.
  json call(const std::string& action, const json& body) { return site.data(action, body, ash.token).body; }
  // Asks the server again on each call, so a row taken earlier does not show later changes.
  json overlays() { return site.get("/api/desktop/data/list-overlays", ash.token).body["data"]; }
};

TEST_F(Overlays, NewOverlaysTakeTheDefaultsAndAtMostTenAreKept) {
  // The spaces around the name are trimmed: the row below holds "Main".
  std::string id = call("create-overlay", {{"name", "  Main  "}})["data"];
  json row = overlays()[0];
  EXPECT_EQ(row["id"], id);
  EXPECT_EQ(row["token"].get<std::string>().size(), 43u);
  // The id and the token differ on each run, so they are checked first and then removed. The rest
  // is compared as a whole, which makes an added, missing or renamed member fail the test as well.
  row.erase("id");
  row.erase("token");
  EXPECT_EQ(row, json::parse(R"({"name":"Main","follow":"latest","hunt_ids":[],"arrange":"column","layout":"row",
      "design":"classic","color":null,"sprite_shiny":true,"show_sprite":true,"show_name":true,"show_odds":true,
      "show_chance":true,"show_others":false})"));
  // "Main" is the first overlay and the loop adds numbers 2 to 10, nine more, so the next create
  // is the eleventh.
  for (int i = 2; i <= 10; ++i)
    EXPECT_TRUE(call("create-overlay", {{"name", "Overlay " + std::to_string(i)}})["data"].is_string());
  auto eleventh = site.data("create-overlay", {{"name", "Overlay 11"}}, ash.token);
  EXPECT_EQ(eleventh.status, 409);
  EXPECT_EQ(eleventh.body["code"], "limit");
  EXPECT_EQ(overlays().size(), 10u);
  // Ten overlays exist at this point, yet a blank name answers 400 and not 409: the name is
  // checked before the limit.
  EXPECT_EQ(site.data("create-overlay", {{"name", "   "}}, ash.token).status, 400);
}

TEST_F(Overlays, UpdatesAreCheckedAndOnlyTheGivenMembersChange) {
  std::string id = call("create-overlay", {{"name", "Main"}})["data"];
  std::string hunt = new_uuid();
  // The hunt id is given twice to see the repeat dropped. No hunt with this id is ever created, so
  // an update accepts ids that match no hunt, and the choice of what to show is left to the page.
  json all = {{"overlay_id", id},      {"name", "Stream"},    {"follow", "hunts"},      {"hunt_ids", {hunt, hunt}},
              {"arrange", "row"},      {"layout", "card"},    {"design", "badge"},      {"color", "#ABCDEF"},
              {"sprite_shiny", false}, {"show_sprite", true}, {"show_name", false},     {"show_odds", false},
              {"show_chance", true},   {"show_others", true}, {"updated_at", now_iso()}};
  // The answer lists the id of the changed row, not the row itself, so the new values have to be
  // read back with overlays().
  EXPECT_EQ(call("update-overlay", all), json::parse("{\"data\":[{\"id\":\"" + id + "\"}]}"));
  json row = overlays()[0];
  EXPECT_EQ(row["hunt_ids"], json::array({hunt})) << "repeats are dropped";
  EXPECT_EQ(row["color"], "#abcdef");
  EXPECT_EQ(row["layout"], "card");
  EXPECT_EQ(row["show_name"], false);

  // A null color is a given value and clears the stored one, while a member left out, such as
  // name, keeps what it had.
  EXPECT_EQ(call("update-overlay", {{"overlay_id", id}, {"design", "fire"}, {"color", nullptr}})["data"].size(), 1u);
  row = overlays()[0];
  EXPECT_EQ(row["design"], "fire");
  EXPECT_EQ(row["color"], nullptr);
  EXPECT_EQ(row["name"], "Stream") << "members not given stay";

  // Each wrong value is sent alone with a valid overlay id, so the 400 can come from that member
  // alone. The cases include a five-digit color, five different hunt ids, a name of 41 characters,
  // a string in place of a boolean, and token, which an update may not set.
  for (const auto& [member, value] : std::vector<std::pair<std::string, json>>{
           {"layout", "grid"},
           {"design", "neon"},
           {"color", "#abcde"},
           {"hunt_ids", json::array({"nope"})},
           {"hunt_ids", json::array({new_uuid(), new_uuid(), new_uuid(), new_uuid(), new_uuid()})},
           {"name", std::string(41, 'n')},
           {"show_odds", "yes"},
           {"token", "mine"}}) {
    SCOPED_TRACE(member + " = " + value.dump());
    auto a = site.data("update-overlay", {{"overlay_id", id}, {member, value}}, ash.token);
    EXPECT_EQ(a.status, 400) << a.raw;
  }
  // An unknown overlay id is not an error here: the list of changed rows is just empty.
  EXPECT_EQ(call("update-overlay", {{"overlay_id", new_uuid()}, {"name", "x"}}), json::parse(R"({"data":[]})"));
}

TEST_F(Overlays, ThePageShowsTheFollowedHuntsAndANewLinkEndsTheOldOne) {
  std::string id = call("create-overlay", {{"name", "Main"}})["data"];
  std::string token = overlays()[0]["token"];
  std::string first = new_uuid(), second = new_uuid();
  site.data("create-hunt", new_hunt(first, 25), ash.token);
  site.data("create-hunt", new_hunt(second, 133), ash.token);
  // The order of the two bumps decides what "latest" means below. The second hunt was created
  // last, but the first is counted last, so the first is the one expected. Swapping these lines
  // would change the result.
  call("bump-hunt", {{"hunt_id", second}, {"delta", 3}});
  call("bump-hunt", {{"hunt_id", first}, {"delta", 12}});
  call("track-hunt-tally", {{"hunt_id", first}, {"form_id", 16}});
  // The tally has its own count: it reaches 2 while the hunt itself stays at 12.
  call("add-hunt-tally", {{"hunt_id", first}, {"form_id", 16}, {"step", 2}});

  auto page = site.get("/overlay/" + token + "?preview=1");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.header("Content-Type").find("text/html"), std::string::npos);
  EXPECT_EQ(page.header("X-Frame-Options"), "") << "the app's preview frame shows the page";
  EXPECT_EQ(page.header("Content-Security-Policy").find("frame-ancestors"), std::string::npos);
  EXPECT_NE(page.raw.find("/overlay-assets/overlay.js"), std::string::npos);
  auto script = site.get("/overlay-assets/overlay.js");
  // The script is searched as text and not run. Renaming a message or rewriting the source check
  // in overlay.js therefore means changing these strings too.
  for (const char* part :
       {"velmora-overlay-preview", "velmora-overlay-size", "event.source !== window.parent", "setInterval(refresh"}) {
    EXPECT_NE(script.raw.find(part), std::string::npos) << part;
  }
  EXPECT_NE(site.get("/overlay-assets/overlay.css").raw.find("background: transparent"), std::string::npos);

  // "latest" follows the hunt counted last
  json state = site.get("/overlay/" + token + "/state").body["data"];
  EXPECT_EQ(state["settings"]["follow"], "latest");
  EXPECT_EQ(state["settings"]["spriteShiny"], true);
  ASSERT_EQ(state["hunts"].size(), 1u);
  // The whole object is compared, so the page's state may carry no further member. Its names are
  // in camel case, unlike the snake case of the data actions.
  EXPECT_EQ(state["hunts"][0],
            json::parse("{\"id\":\"" + first + R"(","formName":"Pikachu","gameName":"Scarlet and Violet",
      "methodName":"Wild, full odds","pokemonId":25,"odds":4096,"count":12,
      "tallies":[{"formName":"Pidgey","pokemonId":16,"count":2}]})"));

  // The page keeps the order of hunt_ids: second comes before first, although first was counted
  // last.
  call("update-overlay", {{"overlay_id", id}, {"follow", "hunts"}, {"hunt_ids", {second, first}}});
  state = site.get("/overlay/" + token + "/state").body["data"];
  ASSERT_EQ(state["hunts"].size(), 2u);
  EXPECT_EQ(state["hunts"][0]["id"], second);
  EXPECT_EQ(state["hunts"][1]["id"], first);
  // the preview asks with its unsaved choice
  state = site.get("/overlay/" + token + "/state?follow=hunts&hunts=" + first).body["data"];
  // The saved choice still names both hunts, but the query names one, and the query decides this
  // answer.
  ASSERT_EQ(state["hunts"].size(), 1u);
  EXPECT_EQ(state["hunts"][0]["id"], first);
  // an ended hunt is no longer shown
  call("set-status", {{"hunt_id", second}, {"status", "ended"}, {"updated_at", now_iso()}});
  // The overlay was not updated in between, so the change of status alone takes the hunt off the
  // page and brings two down to one.
  EXPECT_EQ(site.get("/overlay/" + token + "/state").body["data"]["hunts"].size(), 1u);

  std::string fresh = call("new-overlay-link", {{"overlay_id", id}})["data"];
  EXPECT_NE(fresh, token);
  // The old token must stop working for the page and for its state, since an open page keeps
  // asking for the state by itself.
  EXPECT_EQ(site.get("/overlay/" + token).status, 404);
  EXPECT_EQ(site.get("/overlay/" + token + "/state").status, 404);
  EXPECT_EQ(site.get("/overlay/" + fresh).status, 200);
  // A token of the right length that belongs to no overlay answers the same 404 as a replaced one.
  EXPECT_EQ(site.get("/overlay/" + std::string(43, 'A')).status, 404);
  call("delete-overlay", {{"overlay_id", id}});
  EXPECT_EQ(site.get("/overlay/" + fresh).status, 404);
}

TEST(Sprites, PlaceholderPicturesAreServedAtTheSpriteAddresses) {
  TempDir dir;
  SiteProcess site(dir.path());
  auto normal = site.get("/storage/v1/object/public/sprites/pokemon/25.png");
  auto shiny = site.get("/storage/v1/object/public/sprites/pokemon/shiny/25.png");
  for (const auto* a : {&normal, &shiny}) {
    ASSERT_EQ(a->status, 200);
    EXPECT_EQ(a->header("Content-Type"), "image/png");
    // These eight bytes are the signature that opens every PNG file, so the content is checked as
    // well as the declared type. The length is passed so that exactly eight bytes are compared.
    EXPECT_EQ(a->raw.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  }
  EXPECT_NE(normal.raw, shiny.raw);
  EXPECT_EQ(site.get("/sprites/pokemon/10001.png").status, 200) << "a form's own Pokémon number";
  EXPECT_EQ(site.get("/storage/v1/object/public/sprites/pokemon/99999.png").status, 404);
  EXPECT_EQ(site.get("/storage/v1/object/public/sprites/pokemon/0.png").status, 404);
  // %2F is an encoded slash. Decoded, this path would climb two folders up to a database file, so
  // it must be answered like a picture that does not exist.
  EXPECT_EQ(site.get("/storage/v1/object/public/sprites/pokemon/..%2F..%2Fsite.sqlite3").status, 404);
}

TEST(Updates, ManifestsAndArchivesComeOnlyFromTheUpdatesFolder) {
  TempDir dir;
  std::string updates = dir.path() + "/updates";
  std::filesystem::create_directories(updates);
  const std::string manifest =
      R"({"version":"0.3.2","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z","platforms":{"linux-x86_64":{"url":"http://127.0.0.1:54321/updates/velmora-0.3.2.tar.gz","signature":"c2ln"}}})";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the server starts and reads the folder.
  std::ofstream(updates + "/latest.json") << manifest;
  // The length of 10 is two bytes, a space and the seven letters of "archive". The same ten bytes
  // are expected back below, which shows that the archive is sent unchanged.
  std::ofstream(updates + "/velmora-0.3.2.tar.gz", std::ios::binary) << std::string("\x1f\x8b archive", 10);
  // This file really exists right beside the updates folder, so the 404 for "..%2Fsecret.txt"
  // below comes from the path being refused and not from a missing file.
  std::ofstream(dir.path() + "/secret.txt") << "not served";
  {
    SiteProcess site(dir.path() + "/data", {"--updates", updates});
    for (const char* path : {"/latest.json", "/storage/v1/object/public/desktop/latest.json"}) {
      auto a = site.get(path);
      EXPECT_EQ(a.status, 200) << path;
      EXPECT_EQ(a.raw, manifest) << path;
    }
    auto archive = site.get("/updates/velmora-0.3.2.tar.gz");
    EXPECT_EQ(archive.status, 200);
    EXPECT_EQ(archive.raw, std::string("\x1f\x8b archive", 10));
    for (const char* path : {"/updates/..%2Fsecret.txt", "/updates/missing.tar.gz", "/updates/.hidden"}) {
      EXPECT_EQ(site.get(path).status, 404) << path;
    }
    // The manifest is removed while the server runs and after it has been served twice. The 404
    // shows that the file is looked up for each request and not kept from an earlier one.
    std::filesystem::remove(updates + "/latest.json");
    EXPECT_EQ(site.get("/latest.json").status, 404) << "a missing manifest";
  }
  // The empty list starts the server with neither --updates nor --dev. Leaving the argument out is
  // different: the fixtures do that and still reach /dev/faults.
  SiteProcess without(dir.path() + "/data2", {});
  EXPECT_EQ(without.get("/latest.json").status, 404);
  EXPECT_EQ(without.get("/dev/outbox").status, 404) << "development aids need --dev";
}

class Faults : public ::testing::Test {
 protected:
  TempDir dir;
  SiteProcess site{dir.path()};
  SignedIn ash = sign_in(site, "ash@example.com");
  // The lambda runs at once and uses site and ash, so this member has to stay below them.
  std::string hunt = [this] {
    std::string id = new_uuid();
    site.data("create-hunt", new_hunt(id), ash.token);
    return id;
  }();

  // An ASSERT needs a function that returns void, and it leaves just this helper: after a failure
  // here the calling test goes on.
  void fault(const json& body) { ASSERT_EQ(site.post("/dev/faults", body).status, 200); }
  Answer bump() { return site.data("bump-hunt", {{"hunt_id", hunt}, {"delta", 1}}, ash.token); }
  // This is a request of its own, so the tests either limit a fault to bump-hunt or take it off
  // before they count.
  int64_t count() { return site.get("/api/desktop/data/list-hunts", ash.token).body["data"][0]["count"]; }
};

// The hunt's count runs through the whole test: 0 after the 503, 1 after the bump that follows
// nodata, 2 after the dropped one, still 2 after the 401, and 3 once the held bump is released. A
// step added in between shifts the later numbers. Setting a mode also replaces the one before, so
// most steps need no "none" first.
TEST_F(Faults, SwitchesRefuseHangDropOrLeaveOutTheData) {
  fault({{"mode", "503"}, {"actions", {"bump-hunt"}}});
  auto refused = bump();
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body["code"], "unavailable");
  EXPECT_EQ(count(), 0) << "only bump-hunt is refused, and nothing was applied";

  fault({{"mode", "nodata"}, {"times", 1}});
  auto empty = bump();
  EXPECT_EQ(empty.status, 200);
  EXPECT_FALSE(empty.body.contains("data"));
  // The answer is 1 and not 2, so the bump that was answered without data had not been applied.
  EXPECT_EQ(bump().body["data"], 1) << "the switch was for one request";

  fault({{"mode", "drop"}, {"actions", {"bump-hunt"}}});
  // Status 0 stands for a connection that ended without any HTTP answer.
  EXPECT_EQ(bump().status, 0) << "no answer at all";
  fault({{"mode", "none"}});
  EXPECT_EQ(count(), 2) << "the dropped bump was applied";

  fault({{"mode", "401"}});
  EXPECT_EQ(bump().status, 401);

  fault({{"mode", "hang"}, {"actions", {"bump-hunt"}}});
  // The held bump blocks its caller, so it runs on a thread of its own. The future's destructor
  // waits for that thread, so the fault must be lifted before the test returns. An ASSERT that
  // fails before then would leave the test waiting on a request that is still held.
  auto held = std::async(std::launch::async, [this] { return bump(); });
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  EXPECT_EQ(count(), 2) << "other requests are served meanwhile";
  fault({{"mode", "none"}});
  auto released = held.get();
  EXPECT_EQ(released.status, 200);
  EXPECT_EQ(released.body["data"], 3);
}

// Real requests first bring every kind of secret into play: an e-mailed code, a verifier with its
// challenge, session tokens and an overlay token. Both the request log and the server's log file
// are then searched for each value.
TEST_F(Faults, TheRequestLogNeverHoldsATokenCodeOrVerifier) {
  Verifier v;
  site.post("/api/desktop/sign-in/email", {{"email", "misty@example.com"}, {"challenge", v.challenge}});
  std::string code = last_mail(site, "misty@example.com")["code"];
  auto session =
      site.post("/api/desktop/sign-in/code",
                {{"email", "misty@example.com"}, {"code", code}, {"verifier", v.secret}, {"label", nullptr}});
  ASSERT_EQ(session.status, 200);
  site.data("create-overlay", {{"name", "Main"}}, ash.token);
  std::string overlay_token = site.get("/api/desktop/data/list-overlays", ash.token).body["data"][0]["token"];
  site.get("/overlay/" + overlay_token);
  bump();

  // A request is logged once its answer has gone out, so the bump's line may come a moment after
  // its answer: wait for it (the bound holds on a busy machine).
  std::string log;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
    log = site.get("/dev/requests").raw;
    if (log.find("bump-hunt") != std::string::npos) break;
  }
  std::ifstream file(dir.path() + "/site.log");
  // The extra parentheses around the first iterator keep this line from being read as the
  // declaration of a function.
  std::string stderr_log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // An empty value would fail the checks too, because searching for an empty string finds it at
  // position 0. The loop therefore cannot pass just because a secret was never filled in.
  for (const std::string& secret :
       {ash.token, session.body["token"].get<std::string>(), code, v.secret, v.challenge, overlay_token}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    EXPECT_EQ(stderr_log.find(secret), std::string::npos) << secret;
  }
  // These two checks keep the loop above meaningful: an empty log would hold no secret either.
  // They also show that harmless parts of a request, such as delta, are still logged.
  EXPECT_NE(log.find("bump-hunt"), std::string::npos);
  EXPECT_NE(log.find("\"delta\":1"), std::string::npos);
}

}  // namespace
}  // namespace velmora::site::test
