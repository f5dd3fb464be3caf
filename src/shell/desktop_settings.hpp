// What window main takes from the desktop's settings: its sizes from the text size, and the
// page's date locale from the regional format (see text_scale.hpp and date_locale.hpp).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/config.hpp"

namespace velmora::shell {

// Sets the window's first and smallest sizes for the desktop's text size, and keeps them following
// it while the window lives: larger text grows the window as a start would open it. `cfg` outlives
// the window.
void follow_text_scale(GtkWindow* window, const config::WindowConfig& cfg);

// Gives the app's own page the hunter's date locale, when the environment names one.
void tell_date_locale(WebKitWebView* view, std::string_view app_origin);

}  // namespace velmora::shell
