// Which window each watch of a window takes. Pure: the follower (x11_follow.hpp) keeps the
// watches, hears which windows the X server creates and destroys, and hands the open windows in.
//
// A window is the X window object while it lives; its title is only a hint, since emulators write
// their frame rate into it and several instances of one game may show the same title, and its id
// names it only while it lives: an X server hands a freed id to the next program that starts. A
// watch counts a window only on evidence that it is its own instance of the game (same_game):
//  - the window it follows, while that window lives;
//  - a window of the process that owned its window (the process id with its start, saved);
//  - a window whose process was started with the saved command line (an emulator started per ROM
//    or save file), when that process started after the watch last saw its own window, no other
//    window of the game has that command line and no other watch could be it;
//  - a window whose process started after the watch last saw its own window (or, while the app
//    runs and the process can't be known, a window opened after its own was destroyed), when it is
//    the only one and no other watch without a window could take it.
// Without such evidence it takes nothing and says which choice the hunter must make. A watch being
// set up (a window just chosen from the list, not one of the app's watches yet) takes the window
// under its id while it shows the game, else the one window of the game nobody follows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/instance.hpp"
#include "capture/targets.hpp"

namespace velmora::capture {

// A watch of a window, as the follower keeps it.
struct WindowWatch {
  std::uint32_t id = 0;                  // the window id saved with it
  std::string label;                     // the label saved with it, never empty
  Evidence evidence;                     // what it knows of its own window
  std::optional<std::uint32_t> window;   // the window it follows now
  std::optional<std::uint64_t> lost_at;  // when the window it followed was destroyed, in the order heard
  bool listed = false;                   // one of the app's watches (a console's)
  bool chosen = false;                   // a window just chosen from the list, asked for by its id
};

// An open window as one search sees it.
struct OpenWindow {
  std::uint32_t id = 0;
  WindowName name;
  std::uint64_t opened = 0;        // when its creation was heard; 0: before anything was heard
  std::optional<Process> process;  // its owning process; none when it can't be known
};

enum class Found {
  window,     // taken
  none,       // no window can be its own
  ambiguous,  // more than one window or watch could be this game
  unproven,   // one window could be its own, but nothing shows it is
};

struct Choice {
  Found found = Found::none;
  std::uint32_t window = 0;  // with Found::window
};

// One search for watches[asking], which follows no window: every listed watch without a window,
// and the asking one, take what the evidence gives them, the strongest evidence first; then the
// asking one says what it found. The watches come back with what they took.
struct Decision {
  std::vector<WindowWatch> watches;
  Choice choice;
};
Decision decide(std::vector<WindowWatch> watches, std::size_t asking, const std::vector<OpenWindow>& windows);

}  // namespace velmora::capture
