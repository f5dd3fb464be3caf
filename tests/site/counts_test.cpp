// Counts change atomically and nothing acknowledged is lost: not under 50 concurrent bumps, not
// across a restart, not when the process is killed during a burst.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "site_process.hpp"

namespace velmora::site::test {
namespace {

int64_t saved_count(const SiteProcess& site, const SignedIn& user, const std::string& hunt) {
  auto list = site.get("/api/desktop/data/list-hunts", user.token);
  for (const auto& row : list.body["data"]) {
    if (row["id"] == hunt) return row["count"];
  }
  return -1;
}

TEST(Counts, FiftyConcurrentBumpsLeaveTheExactTotal) {
  TempDir dir;
  SiteProcess site(dir.path());
  SignedIn ash = sign_in(site, "ash@example.com");
  std::string hunt = new_uuid();
  ASSERT_EQ(site.data("create-hunt", new_hunt(hunt), ash.token).status, 200);

  std::atomic<int> ok{0};
  std::mutex mutex;
  std::vector<std::string> problems;
  std::vector<std::thread> threads;
  threads.reserve(50);
  for (int i = 0; i < 50; ++i) {
    threads.emplace_back([&] {
      auto a = site.data("bump-hunt", {{"hunt_id", hunt}, {"delta", 1}}, ash.token);
      if (a.status == 200 && a.body["data"].is_number_integer()) {
        ++ok;
      } else {
        std::lock_guard guard(mutex);
        problems.push_back(std::to_string(a.status) + " " + a.raw);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 50) << testing::PrintToString(problems);
  EXPECT_EQ(saved_count(site, ash, hunt), 50);
}

TEST(Counts, ARestartOnTheSameDatabaseLosesNothing) {
  TempDir dir;
  std::string hunt = new_uuid();
  SignedIn ash;
  std::string overlay_token;
  {
    SiteProcess site(dir.path());
    ash = sign_in(site, "ash@example.com");
    ASSERT_EQ(site.data("create-hunt", new_hunt(hunt), ash.token).status, 200);
    site.data("bump-hunt", {{"hunt_id", hunt}, {"delta", 321}}, ash.token);
    site.data("add-hunt-time", {{"hunt_id", hunt}, {"seconds", 90}}, ash.token);
    site.data("track-hunt-tally", {{"hunt_id", hunt}, {"form_id", 16}}, ash.token);
    site.data("add-hunt-tally", {{"hunt_id", hunt}, {"form_id", 16}, {"step", 4}}, ash.token);
    site.data("create-overlay", {{"name", "Main"}}, ash.token);
    overlay_token = site.get("/api/desktop/data/list-overlays", ash.token).body["data"][0]["token"];
    EXPECT_EQ(WEXITSTATUS(site.stop()), 0);
  }
  SiteProcess again(dir.path());
  auto hunts = again.get("/api/desktop/data/list-hunts", ash.token);
  ASSERT_EQ(hunts.status, 200) << "the session survives the restart";
  ASSERT_EQ(hunts.body["data"].size(), 1u);
  EXPECT_EQ(hunts.body["data"][0]["count"], 321);
  EXPECT_EQ(hunts.body["data"][0]["time_spent"], 90);
  EXPECT_EQ(again.data("list-tallies", {{"hunt_ids", {hunt}}}, ash.token).body["data"][0]["count"], 4);
  EXPECT_EQ(again.get("/overlay/" + overlay_token + "/state").status, 200);
}

TEST(Counts, KillingTheProcessDuringABurstKeepsEveryAcknowledgedCount) {
  TempDir dir;
  std::string hunt = new_uuid();
  SignedIn ash;
  std::atomic<int64_t> acknowledged{0}, sent{0};
  {
    SiteProcess site(dir.path());
    ash = sign_in(site, "ash@example.com");
    ASSERT_EQ(site.data("create-hunt", new_hunt(hunt), ash.token).status, 200);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int i = 0; i < 8; ++i) {
      threads.emplace_back([&] {
        while (!stop) {
          ++sent;
          auto a = site.data("bump-hunt", {{"hunt_id", hunt}, {"delta", 1}}, ash.token);
          if (a.status == 200 && a.body["data"].is_number_integer()) ++acknowledged;
        }
      });
    }
    while (acknowledged < 300) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    site.kill_hard();
    stop = true;
    for (auto& t : threads) t.join();
  }

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir.path() + "/site.sqlite3").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_stmt* check = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr);
  ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
  sqlite3_finalize(check);
  sqlite3_close(db);

  SiteProcess again(dir.path());
  int64_t count = saved_count(again, ash, hunt);
  EXPECT_GE(count, acknowledged.load()) << "every acknowledged bump is kept";
  EXPECT_LE(count, sent.load());
}

// A count, time or tally step under an Idempotency-Key.
Answer keyed(const SiteProcess& site, const SignedIn& user, const std::string& action, const json& body,
             const std::string& key) {
  return site.post_raw("/api/desktop/data/" + action, body.dump(), "application/json", user.token,
                       {{"Idempotency-Key", key}});
}

TEST(IdempotencyKeys, AKeyIsAppliedOncePerUserAndHuntAndARepeatAnswersTheSavedTotal) {
  TempDir dir;
  std::optional<SiteProcess> site(std::in_place, dir.path());
  SignedIn ash = sign_in(*site, "ash@example.com");
  std::string hunt = new_uuid(), other = new_uuid();
  ASSERT_EQ(site->data("create-hunt", new_hunt(hunt), ash.token).status, 200);
  ASSERT_EQ(site->data("create-hunt", new_hunt(other), ash.token).status, 200);
  ASSERT_EQ(site->data("track-hunt-tally", {{"hunt_id", hunt}, {"form_id", 16}}, ash.token).status, 200);

  struct Kind {
    const char* action;
    json step;          // the body without hunt_id
    const char* total;  // the list-hunts member, or "" for the tally
  } kinds[] = {
      {"bump-hunt", {{"delta", 2}}, "count"},
      {"add-hunt-time", {{"seconds", 30}}, "time_spent"},
      {"add-hunt-tally", {{"form_id", 16}, {"step", 3}}, ""},
  };
  auto saved = [&](const Kind& k) -> json {
    if (*k.total) {
      Answer list = site->get("/api/desktop/data/list-hunts", ash.token);
      for (const auto& row : list.body["data"])
        if (row["id"] == hunt) return row[k.total];
      return nullptr;
    }
    Answer tallies = site->data("list-tallies", {{"hunt_ids", {hunt}}}, ash.token);
    return tallies.body["data"][0]["count"];
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.action);
    json body = k.step;
    body["hunt_id"] = hunt;
    const std::string key = std::string("key-") + k.action;
    json first = keyed(*site, ash, k.action, body, key).body;
    int64_t once = first["data"];
    EXPECT_EQ(keyed(*site, ash, k.action, body, key).body, first) << "a repeat is not applied again";
    EXPECT_EQ(saved(k), once);

    // A repeat answers the total as it stands now, other changes included.
    site->data(k.action, body, ash.token);
    int64_t now = saved(k);
    EXPECT_EQ(now, 2 * once);
    EXPECT_EQ(keyed(*site, ash, k.action, body, key).body, json({{"data", now}}));

    // The same key for another change of the same hunt is refused; for another hunt it is new.
    json changed = body;
    changed[k.step.contains("delta") ? "delta" : k.step.contains("seconds") ? "seconds" : "step"] = 1;
    auto clash = keyed(*site, ash, k.action, changed, key);
    EXPECT_EQ(clash.status, 422) << clash.raw;
    EXPECT_EQ(clash.body["code"], "key_reused");
    EXPECT_EQ(saved(k), now);
  }
  json other_body = {{"hunt_id", other}, {"delta", 5}};
  EXPECT_EQ(keyed(*site, ash, "bump-hunt", other_body, "key-bump-hunt").body, json({{"data", 5}}));

  // Keys outlive a restart of the site.
  EXPECT_EQ(WEXITSTATUS(site->stop()), 0);
  site.emplace(dir.path());
  EXPECT_EQ(keyed(*site, ash, "bump-hunt", other_body, "key-bump-hunt").body, json({{"data", 5}}));

  // A hunt that ended answers null to a repeat, as to any step.
  ASSERT_EQ(
      site->data("set-status", {{"hunt_id", other}, {"status", "ended"}, {"updated_at", now_iso()}}, ash.token).status,
      200);
  EXPECT_EQ(keyed(*site, ash, "bump-hunt", other_body, "key-bump-hunt").body, json({{"data", nullptr}}));

  for (const std::string& bad : {std::string(101, 'k'), std::string("has space"), std::string("tab\tinside")}) {
    auto a = keyed(*site, ash, "bump-hunt", other_body, bad);
    EXPECT_EQ(a.status, 400) << "\"" << bad << "\": " << a.raw;
  }
}

TEST(IdempotencyKeys, ALostAnswerOrAHeldRequestSentAgainLeavesTheCountOneStepUp) {
  TempDir dir;
  SiteProcess site(dir.path());
  SignedIn ash = sign_in(site, "ash@example.com");
  std::string hunt = new_uuid();
  ASSERT_EQ(site.data("create-hunt", new_hunt(hunt), ash.token).status, 200);
  json bump = {{"hunt_id", hunt}, {"delta", 1}};

  ASSERT_EQ(site.post("/dev/faults", {{"mode", "drop"}, {"actions", {"bump-hunt"}}}).status, 200);
  EXPECT_EQ(keyed(site, ash, "bump-hunt", bump, "lost-answer").status, 0) << "no answer";
  ASSERT_EQ(site.post("/dev/faults", {{"mode", "none"}}).status, 200);
  EXPECT_EQ(keyed(site, ash, "bump-hunt", bump, "lost-answer").body, json({{"data", 1}}));

  // Two sends of one key, both held at once, then let go together.
  ASSERT_EQ(site.post("/dev/faults", {{"mode", "hang"}, {"actions", {"bump-hunt"}}}).status, 200);
  auto first = std::async(std::launch::async, [&] { return keyed(site, ash, "bump-hunt", bump, "held"); });
  auto again = std::async(std::launch::async, [&] { return keyed(site, ash, "bump-hunt", bump, "held"); });
  for (int i = 0; i < 3000 && site.get("/dev/faults").body["data"]["held"] != 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(site.get("/dev/faults").body["data"]["held"], 2);
  ASSERT_EQ(site.post("/dev/faults", {{"mode", "none"}}).status, 200);
  EXPECT_EQ(first.get().body, json({{"data", 2}}));
  EXPECT_EQ(again.get().body, json({{"data", 2}}));
  EXPECT_EQ(saved_count(site, ash, hunt), 2);
}

}  // namespace
}  // namespace velmora::site::test
