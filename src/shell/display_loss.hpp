// When the X server goes away (it ended, or the session closed under the app), Xlib and GDK end
// the process at once, and what the page handed the shell without saving it yet (the hunt
// timer's running seconds) would go with it. Instead the services save what they hold at once
// (Service::before_exit), and the app quits as a termination signal makes it: the page, when it
// is still there, is asked to quit; the process ends once it has, after the quit protocol's
// fallback, or at the latest after display_lost_bound.
#pragma once

#include <chrono>

namespace velmora::shell {

class Shell;

inline constexpr std::chrono::seconds display_lost_bound{12};

// Main thread, once GDK's display is open. Nothing happens outside an X11 session.
void quit_when_display_lost(Shell& shell);

}  // namespace velmora::shell
