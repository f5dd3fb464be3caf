// Which X window each watch takes, by the rules of window_choice.hpp. A watch (a window id with
// the label saved with it) follows the window object found for it for as long as the X server
// keeps that window, whatever its title or class become: emulators write their frame rate into
// the title every second, and several windows of one program may carry the same title.
//
// The follower has a connection of its own, on which the server tells it of every window made at
// the top level and of each followed window destroyed, in the server's order: so it knows which
// windows were opened after a watched window was destroyed, and every capture thread consults it
// after each read, so that a window destroyed before the read (its id may already name another
// window) never passes for the one watched.
//
// It knows the app's watches (set_watches), since the watches compete for a window that opens
// again; a watch asked for that is not one of them (a source being set up) is followed while it
// is asked for. Captures of watches that follow a window never wait for a search: one search runs
// at a time, and it reads the window list over the caller's own connection without the lock that
// the captures take.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capture/window_choice.hpp"
#include "capture/x11_session.hpp"

namespace velmora::capture::x11 {

class Follower {
 public:
  // A follower of the display `display_name` (nothing: $DISPLAY). It connects at its first use,
  // and tries again at the next use when that fails.
  explicit Follower(std::optional<std::string> display_name = std::nullopt);
  // A follower connected now; nothing when the display cannot be opened.
  static std::unique_ptr<Follower> open(const char* display_name = nullptr);

  // The app's watches of windows, each a saved window id and label; they replace the ones set
  // before. Never waits for the X server.
  void set_watches(std::vector<std::pair<std::uint32_t, std::string>> watches);

  // The window the watch (`id`, non-empty saved `label`) takes now: the one it follows, else what
  // a search decides. `session` is the caller's own connection, over which a search reads the
  // windows. Throws Error when the follower cannot reach the display.
  Choice window_for(Session& session, std::uint32_t id, const std::string& label);

  // After a read of `window` given by window_for: whether the watch still follows it, with all
  // the server did up to now heard (false: it was destroyed, perhaps before the read).
  bool still_follows(std::uint32_t id, const std::string& label, std::uint32_t window);

 private:
  using Key = std::pair<std::uint32_t, std::string>;
  struct Kept {
    WindowWatch watch;
    std::chrono::steady_clock::time_point asked;
  };
  // What one search decides from.
  struct Snapshot {
    std::vector<Key> keys;
    std::vector<WindowWatch> watches;
    std::size_t asking = 0;
    std::map<std::uint32_t, std::uint64_t> opened;
    std::uint64_t version = 0;
    std::uint64_t since = 0;  // events heard before the search
  };

  Session& connection();
  void apply_set();
  // Takes what the server told: windows made, and followed windows destroyed (their watches then
  // follow none); forgets what no search can need any more.
  void hear();
  Kept& asked_for(const Key& key);
  Snapshot snapshot(const Key& key);
  // Takes a search's decision when nothing it was made from changed meanwhile.
  bool commit(const Snapshot& before, const std::vector<WindowWatch>& decided);
  void end_search();

  const std::optional<std::string> display_name_;

  std::mutex search_;  // one search at a time; taken before mutex_
  std::mutex mutex_;   // guards everything below, the connection included
  std::unique_ptr<Session> session_;
  std::map<Key, Kept> watches_;
  std::uint64_t heard_ = 0;    // events heard so far: the order of windows made and destroyed
  std::uint64_t version_ = 0;  // bumped whenever a watch loses its window or the watches change
  // Top-level windows made, with when: kept while a search runs or a watch has lost its window.
  std::map<std::uint32_t, std::uint64_t> opened_;
  std::optional<std::uint64_t> searching_since_;
  std::set<std::uint32_t> destroyed_while_searching_;

  std::mutex set_mutex_;  // guards the watches set and not yet taken
  std::optional<std::vector<Key>> new_set_;
};

}  // namespace velmora::capture::x11
