// When to load the page again after its web process ended: at once, unless the last page ended
// soon after it was loaded again; then after a pause that doubles with each such end, up to a
// longest pause. A page that stays up long enough starts the count afresh. No display needed.
#pragma once

#include <chrono>

namespace velmora::shell {

class PageRestarts {
 public:
  using Clock = std::chrono::steady_clock;
  // A page that ended within this long of being loaded again ended soon.
  static constexpr std::chrono::seconds soon{10};
  static constexpr std::chrono::milliseconds first_pause{1000};
  static constexpr std::chrono::milliseconds longest_pause{30000};

  // The page's process ended at `now`: how long to wait before loading it again.
  std::chrono::milliseconds ended(Clock::time_point now);
  // The page was loaded again at `now`.
  void reloaded(Clock::time_point now) {
    reloaded_at_ = now;
    reloaded_ = true;
  }

 private:
  Clock::time_point reloaded_at_{};
  bool reloaded_ = false;
  std::chrono::milliseconds pause_{0};
};

}  // namespace velmora::shell
