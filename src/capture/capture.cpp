#include "capture/capture.hpp"

#include <memory>

#include "capture/target_id.hpp"
#include "capture/x11.hpp"

namespace velmora::capture {

namespace {

// Each worker thread has its own X connection (never GDK's), opened at its first capture and
// kept for the thread's life. A connection that cannot be opened is tried again next call.
x11::Session& thread_session() {
  thread_local std::unique_ptr<x11::Session> session;
  if (!session) session = x11::Session::open();
  if (!session) throw Error(x11::texts::no_x_display);
  return *session;
}

// The one follower of the process: it lives as long as the process (it is never destroyed, so a
// capture still running at exit finds it), and every worker thread consults it. It connects at
// its first use, and tries again at the next when the display cannot be reached.
x11::Follower& process_follower() {
  static auto* follower = new x11::Follower();
  return *follower;
}

// The process's change board and its one tracker of changes, which every worker thread stamps
// its window frames with: made at first use and kept for the process's life, as the follower is.
ChangeBoard& process_board() {
  static auto* board = new ChangeBoard();
  return *board;
}

x11::Changes& process_changes() {
  static auto* changes = new x11::Changes(process_board());
  return *changes;
}

}  // namespace

core::Json capture_targets() { return x11::targets(thread_session()); }

FramePixels capture_frame_pixels(const std::string& id, const std::optional<std::string>& label, std::uint64_t width,
                                 const std::optional<std::string>& watch) {
  thread_local std::vector<std::uint8_t> room;
  return x11::frame(thread_session(), process_follower(), id, label, width, room, watch, &process_changes());
}

std::optional<TargetNow> capture_target_of(const std::string& id, const std::optional<std::string>& label,
                                           const std::optional<std::string>& watch) {
  return x11::target_of(thread_session(), process_follower(), id, label, watch);
}

void capture_watches(const std::vector<SavedWatch>& watches) {
  std::vector<x11::ListedWatch> windows;
  for (const auto& watch : watches) {
    const auto target = parse_target_id(watch.id);
    if (target && target->window && !watch.label.empty() && !watch.watch.empty())
      windows.push_back({watch.watch, target->number, watch.label, watch.evidence});
  }
  process_follower().set_watches(std::move(windows));
}

int change_board_fd() { return process_board().fd(); }

core::Json capture_instances() { return x11::instances(thread_session(), process_follower()); }

bool capture_allowed(bool /*ask*/) {
  // A connection of its own, closed at once: the main thread keeps none.
  return x11::Session::open() != nullptr;
}

void open_capture_settings() {}

}  // namespace velmora::capture
