/*
 * Answers from fixed tables which family and command pairs the page may call, and by a separate
 * prefix test which addresses may be opened. Each table of command names is wrapped as a span in
 * families, and the lookup, the count and the listing all read from there, so a table left out of
 * families has no effect. The tables are constant, so the functions share no changing state and
 * can be called in any order.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <array>

namespace velmora::shell {
namespace {

using sv = std::string_view;

// In each of these tables the size must equal the number of names. Too small a size doesn't
// compile, but too large a one does: the spare slots become empty strings, which permission_count
// would count and permitted would accept as an empty command. The order of names doesn't matter,
// since the search is linear.
constexpr std::array<sv, 8> app = {"bundle_type",       "identifier",      "name",
                                   "register_listener", "remove_listener", "supports_multiple_windows",
                                   "version",           "shell_version"};
constexpr std::array<sv, 4> event = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<sv, 5> image = {"from_bytes", "from_path", "new", "rgba", "size"};
// A name counts only within its own family: is_enabled stands here, in window and in autostart,
// and removing it from one table leaves the other two as they are.
constexpr std::array<sv, 22> menu = {"append",
                                     "create_default",
                                     "get",
                                     "insert",
                                     "is_checked",
                                     "is_enabled",
                                     "items",
                                     "new",
                                     "popup",
                                     "prepend",
                                     "remove",
                                     "remove_at",
                                     "set_accelerator",
                                     "set_as_app_menu",
                                     "set_as_help_menu_for_nsapp",
                                     "set_as_window_menu",
                                     "set_as_windows_menu_for_nsapp",
                                     "set_checked",
                                     "set_enabled",
                                     "set_icon",
                                     "set_text",
                                     "text"};
constexpr std::array<sv, 8> path = {"basename", "dirname",   "extname", "is_absolute",
                                    "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::array<sv, 1> resources = {"close"};
constexpr std::array<sv, 12> tray = {"get_by_id",
                                     "new",
                                     "remove_by_id",
                                     "set_icon",
                                     "set_icon_as_template",
                                     "set_icon_with_as_template",
                                     "set_menu",
                                     "set_show_menu_on_left_click",
                                     "set_temp_dir_path",
                                     "set_title",
                                     "set_tooltip",
                                     "set_visible"};
constexpr std::array<sv, 4> webview = {"get_all_webviews", "internal_toggle_devtools", "webview_position",
                                       "webview_size"};
// The names up to title ask about windows and monitors; the last six, from
// internal_toggle_maximize on, act on the window. A window command that isn't listed, such as
// "close", gets false from permitted.
constexpr std::array<sv, 33> window = {"activity_name",
                                       "available_monitors",
                                       "current_monitor",
                                       "cursor_position",
                                       "get_all_windows",
                                       "inner_position",
                                       "inner_size",
                                       "is_always_on_top",
                                       "is_closable",
                                       "is_decorated",
                                       "is_enabled",
                                       "is_focused",
                                       "is_fullscreen",
                                       "is_maximizable",
                                       "is_maximized",
                                       "is_minimizable",
                                       "is_minimized",
                                       "is_resizable",
                                       "is_visible",
                                       "monitor_from_point",
                                       "outer_position",
                                       "outer_size",
                                       "primary_monitor",
                                       "scale_factor",
                                       "scene_identifier",
                                       "theme",
                                       "title",
                                       "internal_toggle_maximize",
                                       "hide",
                                       "show",
                                       "set_focus",
                                       "set_always_on_top",
                                       "start_dragging"};
// The same three commands that the autostart service handles. A command added to that service also
// needs its name here before permitted accepts it; the same goes for deep_link and global_shortcut
// below.
constexpr std::array<sv, 3> autostart = {"disable", "enable", "is_enabled"};
constexpr std::array<sv, 1> deep_link = {"get_current"};
constexpr std::array<sv, 4> global_shortcut = {"is_registered", "register", "unregister", "unregister_all"};
constexpr std::array<sv, 17> notification = {"batch",
                                             "cancel",
                                             "check_permissions",
                                             "create_channel",
                                             "delete_channel",
                                             "get_active",
                                             "get_pending",
                                             "is_permission_granted",
                                             "list_channels",
                                             "notify",
                                             "permission_state",
                                             "register_action_types",
                                             "register_listener",
                                             "remove_active",
                                             "remove_listener",
                                             "request_permission",
                                             "show"};
// This entry permits the command whatever address it is given; the address itself is judged by
// opener_url_in_scope.
constexpr std::array<sv, 1> opener = {"open_url"};
constexpr std::array<sv, 2> process = {"exit", "restart"};
constexpr std::array<sv, 14> store = {"clear",  "delete", "entries", "get",   "get_store", "has", "keys",
                                      "length", "load",   "reload",  "reset", "save",      "set", "values"};
constexpr std::array<sv, 4> updater = {"check", "download", "download_and_install", "install"};

// The text is the family name as it appears in a call, so it has hyphens where the C++ name has
// underscores: "deep-link", "global-shortcut". The spans point into the tables above and copy
// nothing, so those tables must keep static storage. The 17 must match the number of rows, for the
// same reason as the table sizes.
const std::array<PermissionFamily, 17> families = {{
    {"app", app},
    {"event", event},
    {"image", image},
    {"menu", menu},
    {"path", path},
    {"resources", resources},
    {"tray", tray},
    {"webview", webview},
    {"window", window},
    {"autostart", autostart},
    {"deep-link", deep_link},
    {"global-shortcut", global_shortcut},
    {"notification", notification},
    {"opener", opener},
    {"process", process},
    {"store", store},
    {"updater", updater},
}};

}  // namespace

// The span views the static array, so it stays valid for as long as the program runs.
std::span<const PermissionFamily> permission_families() { return families; }

// Adds up the table sizes, 8 + 4 + 5 + 22 and so on, to 143. The number in the header's comment
// has to be changed by hand when a table grows or shrinks.
std::size_t permission_count() {
  std::size_t n = 0;
  for (auto& f : families) n += f.commands.size();
  return n;
}

// Both names are compared exactly, case included. The first row with the family's name decides, so
// a second row for the same family would never be searched: ("window", "show") is true, ("window",
// "Show") is false.
bool permitted(std::string_view family, std::string_view command) {
  for (auto& f : families)
    if (f.family == family) return std::find(f.commands.begin(), f.commands.end(), command) != f.commands.end();
  // An unknown family is refused, so a new family stays closed until it has a row.
  return false;
}

// Looks at the start of the address and not at what follows the prefix.
bool opener_url_in_scope(std::string_view url) {
  // Each scope entry is a scheme prefix followed by "*".
  constexpr std::array<sv, 4> prefixes = {"mailto:", "tel:", "http://", "https://"};
  for (auto p : prefixes) {
    // Something must follow the prefix: "tel:" is refused and "tel:1" passes. This also keeps
    // std::equal from reading past the end of a shorter address.
    if (url.size() <= p.size()) continue;
    bool same = std::equal(p.begin(), p.end(), url.begin(),
                           [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b); });
    if (same) return true;
  }
  return false;
}

}  // namespace velmora::shell
