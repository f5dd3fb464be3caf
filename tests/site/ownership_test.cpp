// Every id is looked up together with the token's user: another user's hunt, tally or overlay
// behaves exactly like a missing one, and is never read or changed.
#include <gtest/gtest.h>

#include "site_process.hpp"

namespace velmora::site::test {
namespace {

// User A gets one hunt with a count, a tally and a phase, and one overlay. User B then sends a
// list of actions with A's ids, and A's records are read back at the end. The reading back matters
// because several refusals answer 200, just as a success does, so the status alone would not show
// that a record was changed.
TEST(Ownership, UserBCannotReadOrChangeUserAsRecords) {
  TempDir dir;
  SiteProcess site(dir.path());
  SignedIn a = sign_in(site, "ash@example.com");
  SignedIn b = sign_in(site, "brock@example.com");
  ASSERT_NE(a.user_id, b.user_id);

  std::string hunt = new_uuid();
  ASSERT_EQ(site.data("create-hunt", new_hunt(hunt), a.token).status, 200);
  // These starting values are what the end of the test looks for: a count of 7, the tally of form
  // 16 still at 0, and one phase. Each attempt by B would move one of them, for example 7 + 100 =
  // 107 for the bump, or 5 for the tally step.
  site.data("bump-hunt", {{"hunt_id", hunt}, {"delta", 7}}, a.token);
  site.data("track-hunt-tally", {{"hunt_id", hunt}, {"form_id", 16}}, a.token);
  site.data("log-phase", {{"hunt_id", hunt}, {"form_id", 19}}, a.token);
  std::string overlay = site.data("create-overlay", {{"name", "Main"}}, a.token).body["data"];
  std::string now = now_iso();

  struct Try {
    std::string action;
    json body;
    int status;
    json data;  // expected data when the status is 200
  };
  // The answer depends on the action: some give 200 with null, some 200 with an empty list, and
  // some 404. An action added here needs its own expected shape.
  const std::vector<Try> tries = {
      {"bump-hunt", {{"hunt_id", hunt}, {"delta", 100}}, 200, nullptr},
      {"add-hunt-time", {{"hunt_id", hunt}, {"seconds", 100}}, 200, nullptr},
      {"add-hunt-tally", {{"hunt_id", hunt}, {"form_id", 16}, {"step", 5}}, 200, nullptr},
      {"list-tallies", {{"hunt_ids", {hunt}}}, 200, json::array()},
      {"list-phases", {{"hunt_id", hunt}}, 200, json::array()},
      {"mark-found",
       {{"hunt_id", hunt}, {"found_at", now}, {"caught_on", nullptr}, {"updated_at", now}},
       200,
       json::array()},
      {"edit-hunt",
       {{"hunt_id", hunt}, {"method_name", "x"}, {"odds", 1}, {"note", nullptr}, {"updated_at", now}},
       200,
       json::array()},
      {"set-status", {{"hunt_id", hunt}, {"status", "ended"}, {"updated_at", now}}, 200, json::array()},
      {"save-details",
       {{"hunt_id", hunt}, {"nickname", "x"}, {"ball", nullptr}, {"gender", nullptr}, {"updated_at", now}},
       200,
       json::array()},
      {"delete-hunt", {{"hunt_id", hunt}}, 200, nullptr},
      {"set-hunt-count", {{"hunt_id", hunt}, {"count", 1}}, 404, nullptr},
      {"track-hunt-tally", {{"hunt_id", hunt}, {"form_id", 17}}, 404, nullptr},
      {"log-phase", {{"hunt_id", hunt}, {"form_id", 17}}, 404, nullptr},
      {"update-overlay", {{"overlay_id", overlay}, {"name", "Mine now"}}, 200, json::array()},
      {"new-overlay-link", {{"overlay_id", overlay}}, 404, nullptr},
      {"delete-overlay", {{"overlay_id", overlay}}, 200, nullptr},
  };
  for (const auto& t : tries) {
    SCOPED_TRACE(t.action);
    auto answer = site.data(t.action, t.body, b.token);
    EXPECT_EQ(answer.status, t.status) << answer.raw;
    // The 404 rows carry nullptr just to fill the member, so their data is not compared.
    if (t.status == 200) {
      EXPECT_EQ(answer.body["data"], t.data) << answer.raw;
    }
  }
  // None of B's attempts may have left a record under B either.
  EXPECT_TRUE(site.get("/api/desktop/data/list-hunts", b.token).body["data"].empty());
  EXPECT_TRUE(site.get("/api/desktop/data/list-overlays", b.token).body["data"].empty());

  // A's records are as A left them
  auto hunts = site.get("/api/desktop/data/list-hunts", a.token).body["data"];
  // An ASSERT, because the next lines index hunts[0].
  ASSERT_EQ(hunts.size(), 1u);
  EXPECT_EQ(hunts[0]["count"], 7);
  EXPECT_EQ(hunts[0]["time_spent"], 0);
  EXPECT_EQ(hunts[0]["status"], "active");
  EXPECT_EQ(hunts[0]["method_name"], "Wild, full odds");
  auto tallies = site.data("list-tallies", {{"hunt_ids", {hunt}}}, a.token).body["data"];
  ASSERT_EQ(tallies.size(), 1u);
  EXPECT_EQ(tallies[0]["count"], 0);
  EXPECT_EQ(site.data("list-phases", {{"hunt_id", hunt}}, a.token).body["data"].size(), 1u);
  auto overlays = site.get("/api/desktop/data/list-overlays", a.token).body["data"];
  ASSERT_EQ(overlays.size(), 1u);
  EXPECT_EQ(overlays[0]["name"], "Main");

  // B's overlay cannot follow A's hunt on its page
  std::string b_overlay = site.data("create-overlay", {{"name", "Main"}}, b.token).body["data"];
  // The answer to this update is not checked. What counts is the page: whether or not the id is
  // stored, A's hunt must not appear there.
  site.data("update-overlay", {{"overlay_id", b_overlay}, {"follow", "hunts"}, {"hunt_ids", {hunt}}}, b.token);
  std::string b_token = site.get("/api/desktop/data/list-overlays", b.token).body["data"][0]["token"];
  auto page = site.get("/overlay/" + b_token + "/state");
  ASSERT_EQ(page.status, 200);
  EXPECT_TRUE(page.body["data"]["hunts"].empty()) << page.raw;
}

}  // namespace
}  // namespace velmora::site::test
