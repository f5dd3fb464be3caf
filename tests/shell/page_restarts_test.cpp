// When the page is loaded again after its web process ended: at once, then after growing pauses
// while pages keep ending soon after they load; a page that stayed up starts the count afresh.
#include "shell/page_restarts.hpp"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
