// The window's sizes follow the desktop's text size while it is open, as large-text settings
// change it: through GTK's own setting (what the desktop's settings daemon sets), which moves the
// screen's resolution that WebKit zooms the page by. Larger text opens the window as a start at
// that text size would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "core/config.hpp"
#include "shell/text_scale_follow.hpp"

namespace {

// GTK's text resolution setting: dots per inch times 1024.
void set_text_dpi(double dpi) {
  g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", static_cast<int>(dpi * 1024), nullptr);
}

std::pair<int, int> size_of(GtkWindow* window) {
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  return {width, height};
}

// Runs the main loop until `done` holds, for at most 10 seconds.
bool loop_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done() && std::chrono::steady_clock::now() < end) {
    while (gtk_events_pending()) gtk_main_iteration();
    g_usleep(10000);
  }
  return done();
}

// The window's size once it has stopped changing.
std::pair<int, int> settled_size(GtkWindow* window) {
  std::pair<int, int> last{-1, -1};
  int same = 0;
  loop_until([&] {
    const auto now = size_of(window);
    same = now == last ? same + 1 : 0;
    last = now;
    return same >= 10;
  });
  return last;
}

// Asks the window to be smaller than anything allows and waits for it to end at `expected` (its
// smallest size); answers the size it has then.
std::pair<int, int> made_smallest(GtkWindow* window, std::pair<int, int> expected) {
  gtk_window_resize(window, 100, 100);
  loop_until([&] { return size_of(window) == expected; });
  return settled_size(window);
}

// The work area's height on the window's monitor (the window is no higher).
int work_area_height(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(window)));
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return area.height;
}

TEST(WindowTextScale, TheSizesGrowAndShrinkWithTheTextWhileTheWindowIsOpen) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  set_text_dpi(96);
  const velmora::config::WindowConfig cfg;
  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  velmora::shell::follow_text_scale(window, cfg);
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(window, &width, &height);
  EXPECT_EQ(std::make_pair(width, height), std::make_pair(380, 560));
  gtk_widget_show(GTK_WIDGET(window));
  ASSERT_TRUE(loop_until([&] { return size_of(window) == std::make_pair(380, 560); }));
  EXPECT_EQ(made_smallest(window, {340, 480}), std::make_pair(340, 480));

  // Text 1.25 times larger: the window grows to the size a start at that text size opens it at,
  // not only to its new smallest size.
  set_text_dpi(120);
  EXPECT_TRUE(loop_until([&] { return size_of(window) == std::make_pair(475, 700); }))
      << size_of(window).first << "x" << size_of(window).second;
  EXPECT_EQ(made_smallest(window, {425, 600}), std::make_pair(425, 600));

  // Back to normal text: the window keeps its size and may be made small again.
  set_text_dpi(96);
  EXPECT_EQ(settled_size(window), std::make_pair(425, 600));
  EXPECT_EQ(made_smallest(window, {340, 480}), std::make_pair(340, 480));

  // Text 1.5 times larger: as a start would, within the work area.
  const std::pair<int, int> first_at_one_and_a_half{570, std::min(840, work_area_height(window))};
  set_text_dpi(144);
  EXPECT_TRUE(loop_until([&] { return size_of(window) == first_at_one_and_a_half; }))
      << size_of(window).first << "x" << size_of(window).second;

  // A window made larger than a start opens it keeps its size as the text grows.
  set_text_dpi(96);
  gtk_window_resize(window, 600, 700);
  ASSERT_TRUE(loop_until([&] { return size_of(window) == std::make_pair(600, 700); }));
  set_text_dpi(120);
  EXPECT_EQ(settled_size(window), std::make_pair(600, 700));
  gtk_widget_destroy(GTK_WIDGET(window));
}

}  // namespace
