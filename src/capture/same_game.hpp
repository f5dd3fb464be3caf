// The same-game rule: whether a window shows the game a watch's saved label names, with what
// changes while a game runs (frame rates, states, versions) set aside. Pure.
#pragma once

#include <string>
#include <string_view>

#include "capture/targets.hpp"

namespace velmora::capture {

// A title as the game it shows, with what changes while a game runs set aside: the bracketed parts
// it ends with that hold a number or a state word ("(59.7 fps)", "[Paused]"), numbers with a unit
// ("60 fps", "100%", "2x") and numbers with a decimal point or a colon ("0.9.13", "12:34"); white
// space collapsed. Other numbers name the game ("Pokemon Black 2").
std::string game_key(std::string_view title);

// Whether the window is of the same program as the saved label names and shows the same game: the
// label's application part is the window's owning application and the rest of it is the same
// game as the window's title. A window without an application name compares its title with the
// whole label.
bool same_game(std::string_view label, const WindowName& window);

}  // namespace velmora::capture
