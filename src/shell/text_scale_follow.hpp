// Window main's sizes follow the desktop's text size (the pure rule is text_scale.hpp's).
#pragma once

#include <gtk/gtk.h>

#include "core/config.hpp"

namespace velmora::shell {

// Sets the window's first and smallest sizes for the desktop's text size, and keeps them following
// it while the window lives: larger text grows the window as a start would open it. `cfg` outlives
// the window.
void follow_text_scale(GtkWindow* window, const config::WindowConfig& cfg);

}  // namespace velmora::shell
