#include "shell/date_locale_page.hpp"

#include <cstdlib>
#include <string>

#include "core/handles.hpp"
#include "shell/date_locale.hpp"

namespace velmora::shell {

void tell_date_locale(WebKitWebView* view, std::string_view app_origin) {
  const auto tag = date_locale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG"));
  const std::string script = tag ? date_locale_script(*tag) : std::string();
  if (script.empty()) return;
  // Only the app's own page in the top frame: a framed page has no use for it.
  const std::string own_pages = std::string(app_origin) + "/*";
  const char* allow[] = {own_pages.c_str(), nullptr};
  const core::Owned<WebKitUserScript, webkit_user_script_unref> user_script(
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr));
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), user_script.get());
}

}  // namespace velmora::shell
