#include "shell/desktop_settings.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/handles.hpp"
#include "shell/date_locale.hpp"
#include "shell/text_scale.hpp"

namespace velmora::shell {

namespace {

// The window's first and smallest sizes at the desktop's text size, within the work area of the
// primary monitor (the window is not on one yet when it is made).
WindowSizes sizes_for_text_scale(GtkWindow* window, const config::WindowConfig& cfg) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  GdkDisplay* display = gdk_screen_get_display(screen);
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return scaled_window_sizes(cfg, text_scale(gdk_screen_get_resolution(screen)), area.width, area.height);
}

void set_smallest_size(GtkWindow* window, const WindowSizes& sizes) {
  GdkGeometry hints{};
  hints.min_width = sizes.min_width;
  hints.min_height = sizes.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// The configuration a window's sizes come from, kept on the window (it outlives the window).
constexpr const char* window_config_key = "velmora-window-config";

// The text size changed: a window smaller than its new smallest size grows to it.
void text_scale_changed(GdkScreen*, GParamSpec*, gpointer w) {
  auto* window = GTK_WINDOW(w);
  const auto* cfg = static_cast<const config::WindowConfig*>(g_object_get_data(G_OBJECT(window), window_config_key));
  if (!cfg) return;
  const WindowSizes sizes = sizes_for_text_scale(window, *cfg);
  set_smallest_size(window, sizes);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  if (width < sizes.min_width || height < sizes.min_height)
    gtk_window_resize(window, std::max(width, sizes.min_width), std::max(height, sizes.min_height));
}

}  // namespace

// WebKit follows the text size too, also when it changes: the page keeps as many CSS pixels as
// at normal size.
void follow_text_scale(GtkWindow* window, const config::WindowConfig& cfg) {
  const WindowSizes sizes = sizes_for_text_scale(window, cfg);
  gtk_window_set_default_size(window, sizes.width, sizes.height);
  set_smallest_size(window, sizes);
  g_object_set_data(G_OBJECT(window), window_config_key, const_cast<config::WindowConfig*>(&cfg));
  g_signal_connect_object(gtk_widget_get_screen(GTK_WIDGET(window)), "notify::resolution",
                          G_CALLBACK(text_scale_changed), window, GConnectFlags(0));
}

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
