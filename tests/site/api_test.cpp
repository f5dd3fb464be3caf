// The data actions over HTTP: their success and refusal shapes, and bad input refused with a clear
// code while the server goes on serving.
#include <gtest/gtest.h>

#include "site_process.hpp"

namespace velmora::site::test {
namespace {

// Members are built in this order and destroyed in reverse: the server needs the directory, and
// the sign-in needs the running server.
class DataActions : public ::testing::Test {
 protected:
  TempDir dir;
  SiteProcess site{dir.path()};
  SignedIn ash = sign_in(site, "ash@example.com");

  // The caller's side makes up the id and sends it along, so the id is known without reading the
  // answer. A failed creation is reported with EXPECT because ASSERT can't be used in a function
  // that returns a value.
  std::string start_hunt(int form = 25, int game = 25) {
    std::string id = new_uuid();
    auto a = site.data("create-hunt", new_hunt(id, form, game), ash.token);
    EXPECT_EQ(a.status, 200) << a.raw;
    return id;
  }
  // Drops the HTTP status. That suits checks on the body, since a refusal carries a code and no
  // data; tests that need the status use site.data directly.
  json call(const std::string& action, const json& body) { return site.data(action, body, ash.token).body; }
};

// The names come in the object's own iteration order, so comparing the result checks the order of
// the columns as well as their presence.
std::vector<std::string> keys(const json& object) {
  std::vector<std::string> out;
  for (const auto& [k, v] : object.items()) out.push_back(k);
  return out;
}

TEST_F(DataActions, HuntRowsCarryEveryColumnAndTheJoinedNames) {
  std::string id = start_hunt();
  // The count actions answer the new total, not the change. The set to 1234 replaces the 5 instead
  // of adding to it, as the listed row confirms further down.
  EXPECT_EQ(call("bump-hunt", {{"hunt_id", id}, {"delta", 5}}), json({{"data", 5}}));
  EXPECT_EQ(call("add-hunt-time", {{"hunt_id", id}, {"seconds", 60}}), json({{"data", 60}}));
  EXPECT_EQ(call("set-hunt-count", {{"hunt_id", id}, {"count", 1234}}), json({{"data", 1234}}));

  auto list = site.get("/api/desktop/data/list-hunts", ash.token);
  ASSERT_EQ(list.status, 200) << list.raw;
  ASSERT_EQ(list.body["data"].size(), 1u);
  const json& row = list.body["data"][0];
  // The whole list is compared, so a column that is added, removed or moved in the answer fails
  // here and the list must be changed with it.
  EXPECT_EQ(keys(row), (std::vector<std::string>{"id",         "form_id",  "game_id",     "method_slug", "method_name",
                                                 "odds",       "count",    "count_start", "count_known", "time_spent",
                                                 "phase_of",   "phase_at", "status",      "note",        "nickname",
                                                 "ball",       "gender",   "caught_on",   "started_at",  "found_at",
                                                 "updated_at", "forms",    "games"}));
  EXPECT_EQ(row["id"], id);
  EXPECT_EQ(row["count"], 1234);
  EXPECT_EQ(row["time_spent"], 60);
  EXPECT_EQ(row["odds"], 4096);
  EXPECT_EQ(row["count_known"], true);
  EXPECT_EQ(row["forms"], json::parse(R"({"name":"Pikachu","slug":"pikachu","is_default":true,"pokemon_id":25,
                                          "species":{"id":25,"slug":"pikachu"}})"));
  EXPECT_EQ(row["games"], json::parse(R"({"name":"Scarlet and Violet","slug":"scarlet-violet"})"));

  // There are three different answers: true, false, and null for a species the server does not
  // know. A caller must not read null as false.
  EXPECT_EQ(call("species-breedable", {{"species_id", 25}}), json::parse(R"({"data":{"breedable":true}})"));
  EXPECT_EQ(call("species-breedable", {{"species_id", 144}}), json::parse(R"({"data":{"breedable":false}})"));
  EXPECT_EQ(call("species-breedable", {{"species_id", 5000}}), json::parse(R"({"data":null})"));
}

TEST_F(DataActions, TalliesAreTrackedCountedAndCapped) {
  std::string id = start_hunt();
  // Tracking answers the current count and adding answers the new one. The count goes 0, then 3,
  // then 3 - 10 stops at 0 instead of -7, then 2. Tracking the same form again keeps the 2 and
  // does not reset it.
  EXPECT_EQ(call("track-hunt-tally", {{"hunt_id", id}, {"form_id", 16}}), json({{"data", 0}}));
  EXPECT_EQ(call("add-hunt-tally", {{"hunt_id", id}, {"form_id", 16}, {"step", 3}}), json({{"data", 3}}));
  EXPECT_EQ(call("add-hunt-tally", {{"hunt_id", id}, {"form_id", 16}, {"step", -10}}), json({{"data", 0}}));
  EXPECT_EQ(call("add-hunt-tally", {{"hunt_id", id}, {"form_id", 16}, {"step", 2}}), json({{"data", 2}}));
  EXPECT_EQ(call("track-hunt-tally", {{"hunt_id", id}, {"form_id", 16}}), json({{"data", 2}}));
  // a tally that was never tracked is gone: null, as for a hunt that is gone
  EXPECT_EQ(call("add-hunt-tally", {{"hunt_id", id}, {"form_id", 19}, {"step", 1}}), json({{"data", nullptr}}));

  // One row for form 16 shows two things: tracking it twice made no second tally, and the refused
  // step for form 19 did not create one.
  auto tallies = call("list-tallies", {{"hunt_ids", {id}}});
  ASSERT_EQ(tallies["data"].size(), 1u);
  EXPECT_EQ(keys(tallies["data"][0]),
            (std::vector<std::string>{"id", "hunt_id", "form_id", "count", "created_at", "forms"}));
  EXPECT_EQ(tallies["data"][0]["forms"], json::parse(R"({"name":"Pidgey","pokemon_id":16,"species":{"id":16}})"));

  // Forms 17 to 23 add seven tallies to the one for form 16, which makes eight. Form 24 would be
  // the ninth and is refused with 409, so the cap per hunt is eight.
  for (int form = 17; form <= 23; ++form) {
    EXPECT_EQ(call("track-hunt-tally", {{"hunt_id", id}, {"form_id", form}}), json({{"data", 0}}));
  }
  auto ninth = site.data("track-hunt-tally", {{"hunt_id", id}, {"form_id", 24}}, ash.token);
  EXPECT_EQ(ninth.status, 409);
  EXPECT_EQ(ninth.body["code"], "limit");
  // An empty list of hunts gives an empty list of tallies, not the tallies of all hunts.
  EXPECT_EQ(call("list-tallies", {{"hunt_ids", json::array()}}), json({{"data", json::array()}}));
}

TEST_F(DataActions, UpdatesAnswerTheRowsTheyChanged) {
  std::string id = start_hunt();
  std::string now = now_iso();
  // The answer lists the ids of the rows that changed. The tests below use the length of that list
  // to tell a change, one row, from an update that matched nothing, an empty list.
  json edited = call("edit-hunt", {{"hunt_id", id},
                                   {"method_name", "Masuda"},
                                   {"odds", 682.67},
                                   {"note", "Ditto from Japan"},
                                   {"updated_at", now}});
  EXPECT_EQ(edited, json::parse("{\"data\":[{\"id\":\"" + id + "\"}]}"));
  // Ending a hunt can be undone: both directions change one row, unlike the step back from found
  // that is tried later.
  EXPECT_EQ(call("set-status", {{"hunt_id", id}, {"status", "ended"}, {"updated_at", now}})["data"].size(), 1u);
  EXPECT_EQ(call("set-status", {{"hunt_id", id}, {"status", "active"}, {"updated_at", now}})["data"].size(), 1u);

  // a phase is logged at the hunt's saved count
  call("bump-hunt", {{"hunt_id", id}, {"delta", 42}});
  // The request carries no count. The 42 in phase_at below comes from the bump just before, so the
  // server takes it from the stored hunt.
  auto phase = call("log-phase", {{"hunt_id", id}, {"form_id", 16}, {"nickname", nullptr}, {"ball", "net"}});
  // Stops the test here if the phase was refused, since the value is turned into a string further
  // down and that would throw on another type.
  ASSERT_TRUE(phase["data"].is_string()) << phase;
  auto phases = call("list-phases", {{"hunt_id", id}});
  ASSERT_EQ(phases["data"].size(), 1u);
  // A phase is a row of its own that points to its hunt through phase_of and is found from the
  // start. Its id works as a hunt_id in save-details.
  EXPECT_EQ(phases["data"][0]["phase_of"], id);
  EXPECT_EQ(phases["data"][0]["phase_at"], 42);
  EXPECT_EQ(phases["data"][0]["status"], "found");
  EXPECT_EQ(phases["data"][0]["ball"], "net");
  // details with a catch date, then without one: the date stays
  std::string phase_id = phase["data"];
  call("save-details", {{"hunt_id", phase_id},
                        {"nickname", "Pip"},
                        {"ball", "net"},
                        {"gender", "male"},
                        {"caught_on", "2025-03-10"},
                        {"updated_at", now}});
  // Ball and gender are sent as null, while caught_on is left out altogether. The null clears the
  // ball, whereas the missing member leaves the stored date alone.
  call("save-details",
       {{"hunt_id", phase_id}, {"nickname", "Pidge"}, {"ball", nullptr}, {"gender", nullptr}, {"updated_at", now}});
  json details = call("list-phases", {{"hunt_id", id}})["data"][0];
  EXPECT_EQ(details["nickname"], "Pidge");
  EXPECT_EQ(details["ball"], nullptr);
  EXPECT_EQ(details["caught_on"], "2025-03-10");
  // Goes through site.data because the status matters here. The other members are valid, so the
  // refusal is down to the date.
  auto future = site.data("save-details",
                          {{"hunt_id", phase_id},
                           {"nickname", nullptr},
                           {"ball", nullptr},
                           {"gender", nullptr},
                           {"caught_on", "2999-01-01"},
                           {"updated_at", now}},
                          ash.token);
  EXPECT_EQ(future.status, 400) << "a catch date after tomorrow";

  // The first call finds the hunt and changes one row. The repeat changes none and answers an
  // empty list, so it is no error and does not overwrite the date already stored.
  json found =
      call("mark-found", {{"hunt_id", id}, {"found_at", now}, {"caught_on", "2025-03-10"}, {"updated_at", now}});
  EXPECT_EQ(found["data"].size(), 1u);
  EXPECT_EQ(call("mark-found", {{"hunt_id", id}, {"found_at", now}, {"caught_on", nullptr}, {"updated_at", now}}),
            json::parse(R"({"data":[]})"));
  // a find is never turned back into a hunt by set-status
  EXPECT_EQ(call("set-status", {{"hunt_id", id}, {"status", "active"}, {"updated_at", now}}),
            json::parse(R"({"data":[]})"));
  // details without caught_on keep the stored date
  EXPECT_EQ(call("save-details", {{"hunt_id", id},
                                  {"nickname", "Sparky"},
                                  {"ball", "poke"},
                                  {"gender", "female"},
                                  {"updated_at", now}})["data"]
                .size(),
            1u);
  // The hunt has left the list by now, yet save-details above still changed its row: details stay
  // editable after a find.
  auto list = site.get("/api/desktop/data/list-hunts", ash.token);
  EXPECT_TRUE(list.body["data"].empty()) << "found hunts leave the list";

  // Deleting answers null whether or not the hunt was there, so a client can repeat it after a
  // lost answer. The logged phase is no longer listed under the hunt either.
  EXPECT_EQ(call("delete-hunt", {{"hunt_id", id}}), json({{"data", nullptr}}));
  EXPECT_TRUE(call("list-phases", {{"hunt_id", id}})["data"].empty());
  EXPECT_EQ(call("delete-hunt", {{"hunt_id", id}}), json({{"data", nullptr}})) << "deleting again still succeeds";
}

TEST_F(DataActions, CreatingTheSameHuntTwiceIsSafeAndAClashIsRefused) {
  std::string id = new_uuid();
  json hunt = new_hunt(id);
  EXPECT_EQ(site.data("create-hunt", hunt, ash.token).body, json({{"data", nullptr}}));
  // The same id with the same content counts as done already and succeeds.
  EXPECT_EQ(site.data("create-hunt", hunt, ash.token).status, 200) << "a retry after a lost answer";
  // With the form changed from the default to 1, the id is taken by different content. The server
  // must report a conflict instead of overwriting the hunt or claiming success.
  hunt["form_id"] = 1;
  auto clash = site.data("create-hunt", hunt, ash.token);
  EXPECT_EQ(clash.status, 409);
  EXPECT_EQ(clash.body["code"], "conflict");
}

TEST_F(DataActions, AHuntThatIsGoneAnswersNullToEveryCount) {
  // These are three ways for a hunt to be gone, and the loop below adds a fourth: an id that never
  // existed.
  std::string ended = start_hunt(), found = start_hunt(), deleted = start_hunt();
  std::string now = now_iso();
  // The hunt that will be ended gets its tally while still active, so the null answer for it later
  // comes from the hunt's status and not from a missing tally.
  call("track-hunt-tally", {{"hunt_id", ended}, {"form_id", 16}});
  call("set-status", {{"hunt_id", ended}, {"status", "ended"}, {"updated_at", now}});
  call("mark-found", {{"hunt_id", found}, {"found_at", now}, {"caught_on", nullptr}, {"updated_at", now}});
  call("delete-hunt", {{"hunt_id", deleted}});
  for (const std::string& id : {ended, found, deleted, new_uuid()}) {
    SCOPED_TRACE(id);
    // Each action runs against each of the four ids. The expected answer is status 200 with null
    // data, so a client can tell a hunt that is gone from a request that was malformed.
    for (const auto& [action, body] : std::vector<std::pair<std::string, json>>{
             {"bump-hunt", {{"hunt_id", id}, {"delta", 1}}},
             {"add-hunt-time", {{"hunt_id", id}, {"seconds", 30}}},
             {"add-hunt-tally", {{"hunt_id", id}, {"form_id", 16}, {"step", 1}}}}) {
      auto a = site.data(action, body, ash.token);
      EXPECT_EQ(a.status, 200) << action;
      EXPECT_EQ(a.body, json({{"data", nullptr}})) << action;
    }
  }
}

// One request and the refusal expected for it. The name labels failures, and path holds the action
// plus any query string. A GET row leaves body and content_type empty because they are not sent.
struct BadInput {
  const char* name;
  std::string method;
  std::string path;
  std::string body;
  std::string content_type;
  int status;
  std::string code;
};

TEST_F(DataActions, BadInputIsRefusedWithAClearCodeAndTheServerGoesOn) {
  // The hunt is real and active, so the rows that use it are refused for the flaw they show and
  // not for naming a missing hunt.
  std::string id = start_hunt();
  // This is a bare JSON member without braces, so a row can put more members after it, as in
  // {"hunt_id":"...","delta":1.5}.
  const std::string hunt = R"("hunt_id":")" + id + "\"";
  const std::string json_type = "application/json";
  // At 71680 characters the body is refused for its size with 413, while the rows of exactly 65536
  // bytes below still get as far as the JSON check or the content type check.
  const std::string big(std::size_t{70} * 1024, 'x');
  const std::vector<BadInput> cases = {
      {"malformed JSON", "POST", "bump-hunt", "{\"hunt_id\":", json_type, 400, "bad_json"},
      {"a list, not an object", "POST", "bump-hunt", "[1,2]", json_type, 400, "bad_json"},
      {"not JSON at all", "POST", "bump-hunt", "hunt_id=1", "text/plain", 415, "unsupported_media_type"},
      {"unknown member", "POST", "bump-hunt", "{" + hunt + R"(,"delta":1,"extra":true})", json_type, 400,
       "unknown_member"},
      {"missing member", "POST", "bump-hunt", "{" + hunt + "}", json_type, 400, "missing_member"},
      {"number as text", "POST", "bump-hunt", "{" + hunt + R"(,"delta":"1"})", json_type, 400, "bad_value"},
      {"fraction", "POST", "bump-hunt", "{" + hunt + ",\"delta\":1.5}", json_type, 400, "bad_value"},
      {"step too large", "POST", "bump-hunt", "{" + hunt + ",\"delta\":100001}", json_type, 400, "bad_value"},
      {"huge number", "POST", "bump-hunt", "{" + hunt + ",\"delta\":1e300}", json_type, 400, "bad_value"},
      {"beyond 64 bits", "POST", "bump-hunt", "{" + hunt + ",\"delta\":18446744073709551616}", json_type, 400,
       "bad_value"},
      {"seconds over a day", "POST", "add-hunt-time", "{" + hunt + ",\"seconds\":86401}", json_type, 400, "bad_value"},
      {"id not a UUID", "POST", "bump-hunt", R"({"hunt_id":"../../etc","delta":1})", json_type, 400, "bad_value"},
      {"id as a number", "POST", "bump-hunt", R"({"hunt_id":5,"delta":1})", json_type, 400, "bad_value"},
      {"negative id", "POST", "species-breedable", "{\"species_id\":-1}", json_type, 400, "bad_value"},
      {"zero id", "POST", "track-hunt-tally", "{" + hunt + ",\"form_id\":0}", json_type, 400, "bad_value"},
      {"huge id", "POST", "species-breedable", "{\"species_id\":9007199254740993}", json_type, 400, "bad_value"},
      {"unknown form", "POST", "track-hunt-tally", "{" + hunt + ",\"form_id\":999999}", json_type, 400, "bad_value"},
      {"hunt list too long", "POST", "list-tallies",
       "{\"hunt_ids\":[" +
           [&] {
             // Joins 301 quoted copies of the same id, with a comma before each but the first.
             // Repeats count towards the length. At roughly 12 KB the body stays far below the
             // size limit, so the refusal is about the number of entries.
             std::string s;
             for (int i = 0; i < 301; ++i) s += (i ? ",\"" : "\"") + id + "\"";
             return s;
           }() +
           "]}",
       json_type, 400, "bad_value"},
      {"oversized body", "POST", "bump-hunt", R"({"pad":")" + big + "\"}", json_type, 413, "too_large"},
      // Any page may send this as text; the request log reads every body.
      {"64 KiB of nesting", "POST", "bump-hunt", std::string(std::size_t{64} * 1024, '['), json_type, 400, "bad_json"},
      {"64 KiB of nesting as text", "POST", "bump-hunt", std::string(std::size_t{64} * 1024, '['), "text/plain", 415,
       "unsupported_media_type"},
      {"nesting past the bound", "POST", "bump-hunt",
       "{" + hunt + R"(,"delta":1,"x":)" + std::string(128, '[') + std::string(128, ']') + "}", json_type, 400,
       "bad_json"},
      {"unknown action", "POST", "drop-tables", "{}", json_type, 404, "unknown_action"},
      {"GET of a POST action", "GET", "bump-hunt", "", "", 405, "method_not_allowed"},
      {"POST of a GET action", "POST", "list-hunts", "{}", json_type, 405, "method_not_allowed"},
      {"POST of a catalogue read", "POST", "game-catalog", "{}", json_type, 405, "method_not_allowed"},
      {"negative form", "GET", "form-availability?form_id=-5", "", "", 400, "bad_value"},
      {"form not a number", "GET", "form-availability?form_id=1%3B%20DROP%20TABLE%20hunts", "", "", 400, "bad_value"},
      {"form id too large", "GET", "form-availability?form_id=99999999999", "", "", 400, "bad_value"},
      {"search limit too large", "GET", "search-forms?name=pika&limit=500", "", "", 400, "bad_value"},
      {"search without a limit", "GET", "search-forms?name=pika", "", "", 400, "bad_value"},
      {"search by both", "GET", "search-forms?name=pika&species_id=25&limit=8", "", "", 400, "bad_value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Uses post_raw because the rows hold text that is not valid JSON and content types other than
    // JSON, which a call taking a json value could not send.
    Answer a = c.method == "GET" ? site.get("/api/desktop/data/" + c.path, ash.token)
                                 : site.post_raw("/api/desktop/data/" + c.path, c.body, c.content_type, ash.token);
    EXPECT_EQ(a.status, c.status) << a.raw;
    // Clients act on the code, so it must match exactly. The message may change its wording but
    // must be there, and a refusal must not carry data as well.
    EXPECT_EQ(a.body["code"], c.code) << a.raw;
    EXPECT_TRUE(a.body["message"].is_string() && !a.body["message"].get<std::string>().empty()) << a.raw;
    EXPECT_FALSE(a.body.contains("data")) << a.raw;
  }

  // A valid hunt serves as the base. Each round copies it and spoils one member, so the bad value
  // is the one reason for a refusal. The rows cover both ends of a range, a wrong type, unknown
  // ids and a status a new hunt can't start with.
  json hunt_body = new_hunt(new_uuid());
  for (const auto& [member, value] : std::vector<std::pair<std::string, json>>{{"odds", 0},
                                                                               {"odds", 100001},
                                                                               {"count", 10000001},
                                                                               {"count", -1},
                                                                               {"method_name", ""},
                                                                               {"method_name", std::string(81, 'a')},
                                                                               {"status", "ended"},
                                                                               {"form_id", 999999},
                                                                               {"game_id", 9999},
                                                                               {"started_at", "yesterday"},
                                                                               {"count_known", 1}}) {
    SCOPED_TRACE(member + " = " + value.dump());
    json body = hunt_body;
    body[member] = value;
    // Keeps the two counts equal, so the request is refused for the value itself and not because
    // count and count_start disagree.
    if (member == "count") body["count_start"] = value;
    auto a = site.data("create-hunt", body, ash.token);
    EXPECT_EQ(a.status, 400) << a.raw;
    EXPECT_EQ(a.body["code"], "bad_value") << a.raw;
  }

  // The answer 1 shows more than a live server: the hunt started at 0, so none of the refused
  // bumps above was applied, not even those with a valid delta of 1.
  EXPECT_EQ(call("bump-hunt", {{"hunt_id", id}, {"delta", 1}}), json({{"data", 1}})) << "still serving";
  // The two bodies of 64 * 1024 brackets are 65536 bytes long. The request log must note them as
  // nested too deep and still be readable itself.
  EXPECT_NE(site.get("/dev/requests").raw.find("(65536 bytes, JSON nested too deep)"), std::string::npos);
}

TEST_F(DataActions, TokensAreCheckedBeforeAnythingElse) {
  for (const std::string& token : {std::string(), std::string("garbage"), std::string("vlm_") + std::string(43, 'A')}) {
    // The body is broken too. Getting 401 and not 400 shows that the token is checked before the
    // body is read as JSON, so a caller who is not signed in learns nothing about the input rules.
    auto a = site.post_raw("/api/desktop/data/bump-hunt", "{not json", "application/json", token);
    EXPECT_EQ(a.status, 401) << token;
    EXPECT_EQ(a.body["code"], "unauthorized");
  }
  // the catalogue reads need no token
  EXPECT_EQ(site.get("/api/desktop/data/game-catalog").status, 200);
}

TEST_F(DataActions, AnswersAreNotCachedAndOnlyTheAppsOriginGetsCors) {
  // Without an Origin header the answer carries no CORS permission, but it still must not be
  // stored by caches because it holds one user's data.
  auto plain = site.get("/api/desktop/data/list-hunts", ash.token);
  EXPECT_EQ(plain.header("Cache-Control"), "no-store");
  EXPECT_EQ(plain.header("Access-Control-Allow-Origin"), "");

  // The preflight is sent by hand through the HTTP client, since it needs the OPTIONS method.
  auto c = site.client();
  auto preflight = c.Options("/api/desktop/data/bump-hunt",
                             {{"Origin", "velmora-app://app"}, {"Access-Control-Request-Method", "POST"}});
  // The result is empty when the connection fails, so it must be checked before it is
  // dereferenced.
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "velmora-app://app");
  // A browser lets a page send the Authorization header across origins only if the preflight
  // answer lists it.
  EXPECT_NE(preflight->get_header_value("Access-Control-Allow-Headers").find("authorization"), std::string::npos);
  auto app = site.get("/api/desktop/data/list-hunts", ash.token, {{"Origin", "velmora-app://app"}});
  EXPECT_EQ(app.header("Access-Control-Allow-Origin"), "velmora-app://app");

  auto other = c.Options("/api/desktop/data/bump-hunt", {{"Origin", "https://evil.example"}});
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 403);
  EXPECT_EQ(other->get_header_value("Access-Control-Allow-Origin"), "");
  // A foreign origin is told apart by the missing header: without it the browser keeps the answer
  // from the page. The preflight above is refused outright with 403.
  auto from_other = site.get("/api/desktop/data/list-hunts", ash.token, {{"Origin", "https://evil.example"}});
  EXPECT_EQ(from_other.header("Access-Control-Allow-Origin"), "");
}

TEST_F(DataActions, AForeignHostNameIsRefused) {
  // The connection still goes to this server and the token is valid; just the Host header names
  // another machine. The request must be turned away with 421 in spite of the token.
  auto rebound = site.get("/api/desktop/data/list-hunts", ash.token, {{"Host", "evil.example:54321"}});
  EXPECT_EQ(rebound.status, 421);
  EXPECT_EQ(rebound.body["code"], "bad_host");
  // The local name with the server's actual port is accepted, so the host check does not shut out
  // normal use.
  auto local = site.get("/api/desktop/data/game-catalog", "", {{"Host", "localhost:" + std::to_string(site.port())}});
  EXPECT_EQ(local.status, 200);
}

}  // namespace
}  // namespace velmora::site::test
