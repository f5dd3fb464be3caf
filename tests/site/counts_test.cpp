// Counts change atomically and nothing acknowledged is lost: not under 50 concurrent bumps, not
// across a restart, not when the process is killed during a burst.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <mutex>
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

}  // namespace
}  // namespace velmora::site::test
