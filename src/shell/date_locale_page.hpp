// The app's page gets the hunter's date locale from the regional format (the pure rule is
// date_locale.hpp's).
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

namespace velmora::shell {

// Gives the app's own page the hunter's date locale, when the environment names one.
void tell_date_locale(WebKitWebView* view, std::string_view app_origin);

}  // namespace velmora::shell
