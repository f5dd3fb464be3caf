// Which X window each watch takes, by the rules of window_choice.hpp. A watch follows the window
// object found for it for as long as the X server keeps that window, whatever its title or class
// become: emulators write their frame rate into the title every second, and several windows of
// one program may carry the same title.
//
// The follower has a connection of its own, on which the server tells it of every window made at
// the top level and of each followed window destroyed, in the server's order: so it knows which
// windows were opened after a watched window was destroyed, and every capture thread consults it
// after each read, so that a window destroyed before the read (its id may already name another
// window) never passes for the one watched.
//
// It knows the app's watches (set_watches): each console's saved window id, label and the evidence
// saved of its instance, since the watches compete for the windows of a game. A watch is asked for
// by its console; a window being set up, not yet any console's, by its id and label alone, and is
// followed while it is asked for. Captures of watches that follow a window never wait for a
// search: one search runs at a time, and it reads the windows over the caller's own connection
// without the lock that the captures take.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "capture/window_choice.hpp"
#include "capture/x11_session.hpp"

namespace velmora::capture::x11 {

// A watch as a call names it: a console's, or (no console) a window being set up.
struct Asked {
  std::optional<std::string> watch;  // the console whose watch it is
  std::uint32_t id = 0;              // the saved window id
  std::string label;                 // the saved label, never empty
};

// One of the app's watches of a window: the console, its saved window id and label, and what it
// saved of its instance (nothing: it saved nothing, or it was given to another console).
struct ListedWatch {
  std::string watch;
  std::uint32_t id = 0;
  std::string label;
  std::optional<Evidence> evidence;
};

class Follower {
 public:
  // A follower of the display `display_name` (nothing: $DISPLAY). It connects at its first use,
  // and tries again at the next use when that fails.
  explicit Follower(std::optional<std::string> display_name = std::nullopt);
  // A follower connected now; nothing when the display cannot be opened.
  static std::unique_ptr<Follower> open(const char* display_name = nullptr);

  // The app's watches of windows; they replace the ones set before. A watch whose saved window or
  // evidence changed so that it no longer names the window it follows lets that window go. Never
  // waits for the X server.
  void set_watches(std::vector<ListedWatch> watches);

  // The window the watch takes now: the one it follows, else what a search decides. `session` is
  // the caller's own connection, over which a search reads the windows. Throws Error when the
  // follower cannot reach the display.
  Choice window_for(Session& session, const Asked& asked);

  // After a read of `window` given by window_for: whether the watch still follows it, with all
  // the server did up to now heard (false: it was destroyed, perhaps before the read).
  bool still_follows(const Asked& asked, std::uint32_t window);

  // The window the watch follows now, the evidence of its instance, and whether the app should
  // save that evidence with the watch (instance.hpp's save_due; never for a window being set up).
  struct Followed {
    std::uint32_t window = 0;
    Evidence evidence;
    bool save = false;
  };
  std::optional<Followed> followed(Session& session, const Asked& asked);

  // The consoles whose watches follow the window now, and those whose saved window shows the game
  // the window `name` shows.
  struct Watchers {
    std::vector<std::string> following;
    std::vector<std::string> same_game;
  };
  Watchers watchers_of(std::uint32_t window, const WindowName& name);

 private:
  using Key = std::string;
  struct Kept {
    WindowWatch watch;
    std::optional<Evidence> saved;  // what the app saved with it (its consoles' watches)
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

  static Key key_of(const Asked& asked);
  Session& connection();
  void apply_set();
  // Takes what the server told: windows made, and followed windows destroyed (their watches then
  // follow none); forgets what no search can need any more.
  void hear();
  Kept& asked_for(const Asked& asked);
  Snapshot snapshot(const Key& key);
  std::vector<OpenWindow> open_windows(Session& session, const Snapshot& before);
  // Takes a search's decision when nothing it was made from changed meanwhile.
  bool commit(const Snapshot& before, const std::vector<WindowWatch>& decided, const std::vector<OpenWindow>& windows);
  void end_search();
  void let_go(WindowWatch& watch);
  void take_chosen_window(WindowWatch& watch, const std::optional<std::optional<Identity>>& claimed);

  const std::optional<std::string> display_name_;

  std::mutex search_;  // one search at a time; taken before mutex_
  std::mutex mutex_;   // guards everything below, the connection included
  std::unique_ptr<Session> session_;
  std::map<Key, Kept> watches_;
  std::uint64_t heard_ = 0;    // events heard so far: the order of windows made and destroyed
  std::uint64_t version_ = 0;  // bumped whenever a watch loses its window or the watches change
  // Top-level windows made, with when: kept while a search runs or a watch has lost its window.
  std::map<std::uint32_t, std::uint64_t> opened_;
  std::optional<Moment> newest_window_;  // when the latest window that could be watched was made
  std::optional<std::uint64_t> searching_since_;
  std::set<std::uint32_t> destroyed_while_searching_;

  std::mutex set_mutex_;  // guards the watches set and not yet taken
  std::optional<std::vector<ListedWatch>> new_set_;
};

}  // namespace velmora::capture::x11
