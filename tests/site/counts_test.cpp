// Counts change atomically and nothing acknowledged is lost: not under 50 concurrent bumps, not
// across a restart, not when the process is killed during a burst. Idempotency keys apply a step
// once, are bounded per user, and keyed writes do not grow the database's log without bound.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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

  // An empty key is refused, not taken as none (which would apply the step again at each resend).
  ASSERT_EQ(
      site->data("set-status", {{"hunt_id", other}, {"status", "active"}, {"updated_at", now_iso()}}, ash.token).status,
      200);
  for (const std::string& bad :
       {std::string(101, 'k'), std::string("has space"), std::string("tab\tinside"), std::string()}) {
    auto a = keyed(*site, ash, "bump-hunt", other_body, bad);
    EXPECT_EQ(a.status, 400) << "\"" << bad << "\": " << a.raw;
    EXPECT_EQ(a.body["code"], "bad_value");
  }
  EXPECT_EQ(saved_count(*site, ash, other), 5);
}

// One user keeps only the newest keys (here 10): an older key is forgotten and its step applies
// again; the newest still answer as repeats, and another user's keys are untouched.
TEST(IdempotencyKeys, EachUserKeepsOnlyTheNewestKeys) {
  TempDir dir;
  SiteProcess site(dir.path(), {"--dev", "--keys-per-user", "10"});
  SignedIn ash = sign_in(site, "ash@example.com"), misty = sign_in(site, "misty@example.com");
  std::string hunt = new_uuid(), hers = new_uuid();
  ASSERT_EQ(site.data("create-hunt", new_hunt(hunt), ash.token).status, 200);
  ASSERT_EQ(site.data("create-hunt", new_hunt(hers), misty.token).status, 200);
  json bump = {{"hunt_id", hunt}, {"delta", 1}}, her_bump = {{"hunt_id", hers}, {"delta", 1}};
  ASSERT_EQ(keyed(site, misty, "bump-hunt", her_bump, "k0").body, json({{"data", 1}}));
  for (int i = 0; i < 15; ++i)
    ASSERT_EQ(keyed(site, ash, "bump-hunt", bump, "k" + std::to_string(i)).body, json({{"data", i + 1}}));

  EXPECT_EQ(keyed(site, ash, "bump-hunt", bump, "k14").body, json({{"data", 15}})) << "kept: a repeat";
  EXPECT_EQ(keyed(site, ash, "bump-hunt", bump, "k5").body, json({{"data", 15}})) << "the 10th newest is kept";
  EXPECT_EQ(keyed(site, misty, "bump-hunt", her_bump, "k0").body, json({{"data", 1}})) << "hers are hers";
  EXPECT_EQ(keyed(site, ash, "bump-hunt", bump, "k0").body, json({{"data", 16}})) << "forgotten: applied anew";

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2((dir.path() + "/site.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  sqlite3_prepare_v2(db, "SELECT count(*) FROM applied_keys WHERE user_id = ?", -1, &count, nullptr);
  sqlite3_bind_text(count, 1, ash.user_id.c_str(), -1, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(count, 0), 10);
  sqlite3_finalize(count);
  sqlite3_close(db);
}

// Keyed steps written without a pause by 8 clients while 8 more read all the time: the
// write-ahead log never gets a moment without readers to start over, so the commit that takes it
// past its limit has it checkpointed and cut before any other is written; it stays near the limit
// all along, and does not keep what was written.
TEST(IdempotencyKeys, TheLogStaysNearItsLimitUnderKeyedWrites) {
  TempDir dir;
  SiteProcess site(dir.path());
  SignedIn ash = sign_in(site, "ash@example.com");
  std::string hunt = new_uuid();
  ASSERT_EQ(site.data("create-hunt", new_hunt(hunt), ash.token).status, 200);
  const std::string wal = dir.path() + "/site.sqlite3-wal";
  auto wal_size = [&] {
    struct stat st {};
    return stat(wal.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
  };
  constexpr int64_t limit = int64_t{8} * 1024 * 1024;
  constexpr int writers = 8, steps = 400;

  std::atomic<bool> writing{true};
  std::atomic<int> sent{0};
  std::atomic<int64_t> peak{0};
  std::thread watch([&] {
    while (writing) {
      int64_t size = wal_size();
      if (size > peak) peak = size;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::vector<std::future<void>> work;
  work.reserve(16);
  for (int w = 0; w < writers; ++w) {
    work.push_back(std::async(std::launch::async, [&, w] {
      for (int i = 0; i < steps; ++i) {
        auto a = keyed(site, ash, "bump-hunt", {{"hunt_id", hunt}, {"delta", 1}},
                       "w" + std::to_string(w) + "-" + std::to_string(i));
        if (a.status == 200) ++sent;
      }
    }));
  }
  for (int r = 0; r < 8; ++r) {
    work.push_back(std::async(std::launch::async, [&] {
      while (writing) site.get("/api/desktop/data/list-hunts", ash.token);
    }));
  }
  for (int w = 0; w < writers; ++w) work[static_cast<size_t>(w)].get();
  writing = false;
  watch.join();
  for (auto& f : work)
    if (f.valid()) f.get();
  ASSERT_EQ(sent.load(), writers * steps);
  EXPECT_EQ(saved_count(site, ash, hunt), writers * steps);
  // Far more than the limit was written; the log passed it only by the commit that found it full.
  EXPECT_LE(peak.load(), limit + int64_t{1024} * 1024) << "the log grew to " << peak.load() << " bytes";
  // What stays in the log file comes down under it.
  for (int i = 0; i < 3000 && wal_size() > limit; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(wal_size(), limit);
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
