#include "shell/text_scale_follow.hpp"

#include <algorithm>

#include "shell/text_scale.hpp"

namespace velmora::shell {

namespace {

// The desktop's text size, as the factor WebKit zooms the page by.
double screen_text_scale(GtkWindow* window) {
  return text_scale(gdk_screen_get_resolution(gtk_widget_get_screen(GTK_WIDGET(window))));
}

// The window's first and smallest sizes at a text size, within the work area of the primary
// monitor (the window is not on one yet when it is made).
WindowSizes sizes_for_text_scale(GtkWindow* window, const config::WindowConfig& cfg, double scale) {
  GdkDisplay* display = gdk_screen_get_display(gtk_widget_get_screen(GTK_WIDGET(window)));
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{};
  if (monitor) gdk_monitor_get_workarea(monitor, &area);
  return scaled_window_sizes(cfg, scale, area.width, area.height);
}

void set_smallest_size(GtkWindow* window, const WindowSizes& sizes) {
  GdkGeometry hints{};
  hints.min_width = sizes.min_width;
  hints.min_height = sizes.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// What the window's sizes follow, kept on the window: the configuration they come from (which
// outlives the window) and the text size they were last set for.
struct TextScaleFollow {
  const config::WindowConfig* cfg;
  double scale;
};
constexpr const char* follow_key = "velmora-text-scale-follow";

// The text size changed: the smallest size follows it. Larger text grows the window to the size a
// start at that text size opens it at, so that the page keeps the room it had; a window the user
// made larger than that keeps its size. Smaller text leaves the window as it is.
void text_scale_changed(GdkScreen*, GParamSpec*, gpointer w) {
  auto* window = GTK_WINDOW(w);
  auto* follow = static_cast<TextScaleFollow*>(g_object_get_data(G_OBJECT(window), follow_key));
  if (!follow) return;
  const double scale = screen_text_scale(window);
  const bool larger = scale > follow->scale;
  follow->scale = scale;
  const WindowSizes sizes = sizes_for_text_scale(window, *follow->cfg, scale);
  set_smallest_size(window, sizes);
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  const int wanted_width = std::max(width, larger ? sizes.width : sizes.min_width);
  const int wanted_height = std::max(height, larger ? sizes.height : sizes.min_height);
  if (wanted_width != width || wanted_height != height) gtk_window_resize(window, wanted_width, wanted_height);
}

}  // namespace

// WebKit follows the text size too, also when it changes: the page keeps as many CSS pixels as
// at normal size.
void follow_text_scale(GtkWindow* window, const config::WindowConfig& cfg) {
  const double scale = screen_text_scale(window);
  const WindowSizes sizes = sizes_for_text_scale(window, cfg, scale);
  gtk_window_set_default_size(window, sizes.width, sizes.height);
  set_smallest_size(window, sizes);
  g_object_set_data_full(G_OBJECT(window), follow_key, new TextScaleFollow{&cfg, scale},
                         [](gpointer p) { delete static_cast<TextScaleFollow*>(p); });
  g_signal_connect_object(gtk_widget_get_screen(GTK_WIDGET(window)), "notify::resolution",
                          G_CALLBACK(text_scale_changed), window, GConnectFlags(0));
}

}  // namespace velmora::shell
