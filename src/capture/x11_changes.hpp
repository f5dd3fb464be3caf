// Which captured windows changed, as the X server reports it: each window a frame is taken of gets
// a damage record (XDamage) and its structure events, on a connection of this tracker's own, and
// a counter on the change board (change_board.hpp) that goes up at every report: its pixels
// drawn, its size or place changed, it was shown, hidden or destroyed. A thread of the tracker's
// own waits for the reports, so a window that keeps still costs nothing.
//
// Only a window read from its own pixmap (XComposite) can be told this way: a window read from
// the screen shows what covers it, which its damage does not report. Without XDamage or
// XComposite the tracker stamps nothing, and every frame is taken.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "capture/change_board.hpp"
#include "capture/x11_handles.hpp"

namespace velmora::capture::x11 {

class Changes {
 public:
  // A tracker counting on `board`, on a connection to `display_name` (nullptr: $DISPLAY) opened
  // at its first stamp; when that fails it tries again at the next.
  explicit Changes(ChangeBoard& board, const char* display_name = nullptr);
  ~Changes();
  Changes(const Changes&) = delete;
  Changes& operator=(const Changes&) = delete;

  // The stamp for a frame of `window` about to be read from its own pixmap: what it has drawn
  // so far is taken as seen, and any change the server makes to it after this call moves its
  // count on. Nothing when changes cannot be told (no XDamage, no XComposite, the window gone,
  // the board full).
  std::optional<FrameStamp> stamp(std::uint32_t window);

  // Whether this tracker can tell changes (connected, with XDamage and XComposite).
  bool working();

 private:
  struct Tracked {
    unsigned long damage;  // the XDamage record
    std::uint32_t slot;
    std::uint64_t used;  // the stamp it had last, in the order of stamps
  };
  bool connect();  // with mutex_ held
  // Reads every report that has come, counting each on the board (with mutex_ held).
  void take_reports();
  // A window no longer tracked: its slot is given back (mutex_ held).
  void forget(std::map<std::uint32_t, Tracked>::iterator it);
  // Makes room for one more window: the one stamped least recently is no longer tracked.
  void let_go_of_least_used();
  void wait_for_reports();

  ChangeBoard& board_;
  const std::optional<std::string> display_name_;
  std::mutex mutex_;  // guards everything below, the connection included
  DisplayPtr display_;
  bool unusable_ = false;  // connected, but without XDamage or XComposite
  bool gone_ = false;      // the server has closed the connection
  int damage_event_ = 0;
  std::map<std::uint32_t, Tracked> tracked_;
  std::uint64_t stamps_ = 0;
  int stop_fd_ = -1;  // written when the tracker goes, to end the thread's wait
  std::thread waiter_;
};

}  // namespace velmora::capture::x11
