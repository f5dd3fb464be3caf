// When the page is loaded again after its web process ended: at once, then after growing pauses
// while pages keep ending soon after they load; a page that stayed up starts the count afresh.
#include "shell/page_restarts.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/abort_restart.hpp"

namespace {

using velmora::shell::AbortRestarts;
using velmora::shell::PageRestarts;
using namespace std::chrono_literals;

TEST(PageRestarts, PausesGrowWhilePagesKeepEndingSoonAndStartAfreshOnceOneStaysUp) {
  PageRestarts restarts;
  auto now = PageRestarts::Clock::time_point{} + 1h;
  EXPECT_EQ(restarts.ended(now), 0ms) << "a first end: loaded again at once";
  std::chrono::milliseconds expected[] = {1000ms, 2000ms, 4000ms, 8000ms, 16000ms, 30000ms, 30000ms};
  auto pause = 0ms;
  for (auto want : expected) {
    now += pause;
    restarts.reloaded(now);
    now += 2s;  // ended soon after it was loaded again
    pause = restarts.ended(now);
    EXPECT_EQ(pause, want);
  }
  now += pause;
  restarts.reloaded(now);
  now += PageRestarts::soon + 1s;
  EXPECT_EQ(restarts.ended(now), 0ms) << "a page that stayed up";
}

// The app starts itself again after WebKit's abort at most `most` times a minute; the times it hands
// on are those of the last minute, and a damaged list counts for nothing.
TEST(AbortRestarts, AtMostSoManyStartsAgainWithinAMinute) {
  auto now = AbortRestarts::Clock::time_point{} + 10h;
  std::string times;
  for (int n = 0; n < AbortRestarts::most; ++n) {
    auto next = AbortRestarts::next(times, now);
    ASSERT_TRUE(next) << "start " << n + 1;
    times = *next;
    now += 5s;
  }
  EXPECT_FALSE(AbortRestarts::next(times, now)) << "one more within the minute";
  // The first of them leaves the minute: one more start.
  now = AbortRestarts::Clock::time_point{} + 10h + AbortRestarts::window + 1s;
  auto later = AbortRestarts::next(times, now);
  ASSERT_TRUE(later);
  EXPECT_EQ(std::count(later->begin(), later->end(), ','), AbortRestarts::most - 1) << *later;
  EXPECT_EQ(AbortRestarts::next("x,12a,,-", now),
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count()));
}

TEST(AbortRestarts, OnlyTheAbortOfAPageProcessThatDiedAtBirthStartsAgain) {
  EXPECT_TRUE(AbortRestarts::died_at_birth(
      "readPIDFromPeer: Unexpected short read from PID socket. (This usually means the auxiliary process crashed "
      "immediately. Investigate that instead!)"));
  EXPECT_TRUE(AbortRestarts::died_at_birth("readPIDFromPeer: No pid returned on PID socket"));
  EXPECT_FALSE(AbortRestarts::died_at_birth("Failed to create pid socket wrapper: x"));
  EXPECT_FALSE(AbortRestarts::died_at_birth("out of memory"));
}

}  // namespace
