/*
 * Lengthens the pause while reloaded pages keep ending within ten seconds: 0, 1000, 2000, 4000,
 * 8000, 16000, then 30000 ms.
 */
#include "shell/page_restarts.hpp"

#include <algorithm>

namespace velmora::shell {

std::chrono::milliseconds PageRestarts::ended(Clock::time_point now) {
  const bool soon_after = reloaded_ && now - reloaded_at_ < soon;
  if (!soon_after)
    pause_ = std::chrono::milliseconds{0};
  else
    pause_ = pause_.count() == 0 ? first_pause : std::min(pause_ * 2, longest_pause);
  return pause_;
}

}  // namespace velmora::shell
