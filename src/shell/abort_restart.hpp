// WebKit ends the whole app (g_error, so SIGTRAP) when a new page process dies as it starts, before
// it has told its pid (readPIDFromPeer). The app then starts itself again in place instead, with
// the page's sandbox as it is: what the page set is saved, the single-instance name is given up,
// the lock on the data folder is kept across the exec, and the new start's page comes back as after
// a page crash (page-restored), taking back the user, the hunt, the timer and auto counting. At
// most `most` such starts in `window`; past that the abort goes ahead, so a WebKit that fails for
// good does not start again and again.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::shell {

class Shell;

class AbortRestarts {
 public:
  using Clock = std::chrono::steady_clock;  // the same across an exec
  static constexpr int most = 6;
  static constexpr std::chrono::seconds window{60};
  // The environment variable that carries the times of the last starts again.
  static constexpr const char* variable = "VELMORA_RESTARTS";
  // The one that carries how many presses held for the page were lost with the process.
  static constexpr const char* not_kept_variable = "VELMORA_NOT_KEPT";

  // Given the times of the starts before (as the variable holds them), whether the app starts again
  // now: the times to hand the new start, or nothing when `most` starts fell within the window.
  static std::optional<std::string> next(std::string_view before, Clock::time_point now);

  // Whether a message GLib is about to end the process with is WebKit's about a page process that
  // died at its start.
  static bool died_at_birth(std::string_view message);
};

// Installs the GLib log writer that starts the app again on that abort (once, before the loop).
void restart_on_abort(Shell& shell);

// In a start after that abort, before it starts any process of its own: the presses the ended
// process could not keep are told to the page, and the page and network processes it left (still
// this process's children, though no longer known to it) are reaped as they end.
void take_over_from_ended_start(Shell& shell);

}  // namespace velmora::shell
