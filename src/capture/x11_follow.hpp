// Which X window each watch takes. A watch (a window id with the label saved with it) follows
// the window object found for it for as long as the X server keeps that window, whatever its
// title or class become: emulators write their frame rate into the title every second, and
// several windows of one program may carry the same title. The server says when a window is
// destroyed (DestroyNotify) on a connection of this object's own, which every capture thread
// consults after each read, so that a window destroyed before the read (its id may already name
// another window) never passes for the one watched.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "capture/x11_session.hpp"

namespace velmora::capture::x11 {

class Follower {
 public:
  // Connects to `display_name` (nullptr: $DISPLAY). Nothing when the display cannot be opened.
  static std::unique_ptr<Follower> open(const char* display_name = nullptr);
  explicit Follower(std::unique_ptr<Session> session);

  // The window the watch (`id`, non-empty saved `label`) takes now: the window it follows while
  // the server keeps it; else the one `find_window` finds (from then on followed), looking by
  // the owning application only while nothing was ever found for the watch. Nothing: no window.
  std::optional<std::uint32_t> window_for(std::uint32_t id, const std::string& label);

  // After a read of `window` given by window_for: whether the watch still follows it, with all
  // the server did up to now heard (false: it was destroyed, perhaps before the read).
  bool still_follows(std::uint32_t id, const std::string& label, std::uint32_t window);

 private:
  using Key = std::pair<std::uint32_t, std::string>;
  struct Watch {
    std::optional<std::uint32_t> window;  // nothing: its window was destroyed
    std::uint64_t used = 0;
  };

  std::optional<std::uint32_t> look_up(std::uint32_t id, const std::string& label, bool first_look);
  // Hears the windows destroyed up to now; the watches that followed them follow none.
  std::vector<std::uint32_t> hear_destroyed();
  Watch& remember(const Key& key);

  std::mutex mutex_;  // guards everything below, the connection included
  std::unique_ptr<Session> session_;
  std::map<Key, Watch> watches_;
  std::uint64_t uses_ = 0;
};

}  // namespace velmora::capture::x11
