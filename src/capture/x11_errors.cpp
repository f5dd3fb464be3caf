#include "capture/x11_errors.hpp"

#include <mutex>
#include <utility>
#include <vector>

namespace velmora::capture::x11 {

namespace {

// The table is never freed, so connections closed at exit still find it.
struct Trapped {
  Display* display;
  int error;
};
std::mutex g_trapped_mutex;
std::vector<Trapped>& trapped() {
  static auto* table = new std::vector<Trapped>;
  return *table;
}
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(g_trapped_mutex);
    for (auto& t : trapped()) {
      if (t.display == display) {
        if (!t.error) t.error = event->error_code;
        return 0;
      }
    }
  }
  return g_previous_handler ? g_previous_handler(display, event) : 0;
}

}  // namespace

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();  // already done by libX11 1.8 and later; earlier ones need it for threaded use
    g_previous_handler = XSetErrorHandler(on_x_error);
  });
}

void trap_errors(Display* display) {
  std::lock_guard lock(g_trapped_mutex);
  trapped().push_back({display, 0});
}

void stop_trapping(Display* display) {
  std::lock_guard lock(g_trapped_mutex);
  std::erase_if(trapped(), [display](const Trapped& t) { return t.display == display; });
}

int take_trapped_error(Display* display) {
  std::lock_guard lock(g_trapped_mutex);
  for (auto& t : trapped()) {
    if (t.display == display) return std::exchange(t.error, 0);
  }
  return 0;
}

}  // namespace velmora::capture::x11
