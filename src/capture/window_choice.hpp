// Which window each watch of a window takes. Pure: the follower (x11_follow.hpp) keeps the
// watches, hears which windows the X server creates and destroys, and hands the open windows in.
//
// A window is the X window object; its title is only a hint, since emulators write their frame
// rate into it and several instances of one game may show the same title. A watch (the window id
// and the label saved with it) keeps the window it follows while that window lives. Its first
// look after the app starts takes the window under its saved id when that is of the same program
// and shows the same game (same_game). A watch without a window otherwise takes a window of the
// same game only when it can be nobody else's: no watch saved for another id follows it, it was
// opened after the watch's own window was destroyed (when it had one), it is the one window that
// qualifies, and no other watch without a window (saved for another id) could take it too.
// Watches saved for one id count as one: they share their window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/targets.hpp"

namespace velmora::capture {

// A watch of a window, as the follower keeps it.
struct WindowWatch {
  std::uint32_t id = 0;                  // the window id saved with it
  std::string label;                     // the label saved with it, never empty
  std::optional<std::uint32_t> window;   // the window it follows now
  bool looked = false;                   // its first look is done
  std::optional<std::uint64_t> lost_at;  // when the window it followed was destroyed
  bool listed = false;                   // one of the app's watches, not only one asked for
};

// An open window as one search sees it.
struct OpenWindow {
  std::uint32_t id = 0;
  WindowName name;
  std::uint64_t opened = 0;  // when its creation was heard; 0: before anything was heard
};

enum class Found { window, none, ambiguous };

struct Choice {
  Found found = Found::none;
  std::uint32_t window = 0;  // with Found::window
};

// The first look: the window under the watch's saved id, when it is open, of the same program and
// showing the same game.
std::optional<std::uint32_t> first_look(const WindowWatch& watch, const std::vector<OpenWindow>& windows);

// One search for watches[asking], which follows no window: every listed watch not looked yet, and
// the asking one, have their first look; then the asking one, when it still has no window, takes
// the window only it can take, or none, or finds that more than one window or watch could be this
// game. The watches come back with what they took.
struct Decision {
  std::vector<WindowWatch> watches;
  Choice choice;
};
Decision decide(std::vector<WindowWatch> watches, std::size_t asking, const std::vector<OpenWindow>& windows);

}  // namespace velmora::capture
