// The page's tooltip after a click: none until the pointer moves, however often GTK asks (WebKit's
// answer to the move before the click can come after it and ask again), then the view's own.
// Real GTK widgets and events; a drawing area stands in for WebKit's view, whose own answer to
// GTK's question is a handler that always has a tooltip.
#include "shell/tooltips.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

// Sends the widget a button press or a pointer move at a point of the screen.
void send(GtkWidget* widget, GdkEventType type, double x, double y) {
  GdkEvent* event = gdk_event_new(type);
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  if (type == GDK_BUTTON_PRESS) {
    event->button.button = 1;
    event->button.x_root = x;
    event->button.y_root = y;
  } else {
    event->motion.x_root = x;
    event->motion.y_root = y;
  }
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(widget))));
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

// Whether the widget has a tooltip to show when GTK asks.
bool shows_tooltip(GtkWidget* widget) {
  gboolean shown = FALSE;
  g_signal_emit_by_name(widget, "query-tooltip", 10, 10, FALSE, nullptr, &shown);
  return shown;
}

TEST(Tooltips, AClickHidesThePagesTooltipUntilThePointerMoves) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = gtk_drawing_area_new();
  gtk_widget_add_events(view, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  gtk_container_add(GTK_CONTAINER(window), view);
  velmora::shell::hide_tooltips_until_the_pointer_moves(view);
  g_signal_connect_after(view, "query-tooltip",
                         G_CALLBACK(+[](GtkWidget*, gint, gint, gboolean, GtkTooltip*, gpointer) { return TRUE; }),
                         nullptr);
  gtk_widget_set_has_tooltip(view, TRUE);
  gtk_widget_show_all(window);
  gtk_widget_realize(view);

  send(view, GDK_MOTION_NOTIFY, 100, 100);
  EXPECT_TRUE(shows_tooltip(view));

  // A click: none, also on a move event that leaves the pointer where it was.
  send(view, GDK_BUTTON_PRESS, 100, 100);
  EXPECT_FALSE(shows_tooltip(view));
  send(view, GDK_MOTION_NOTIFY, 100, 100);
  EXPECT_FALSE(shows_tooltip(view));

  // The pointer moves: the view's tooltip again.
  send(view, GDK_MOTION_NOTIFY, 101, 100);
  EXPECT_TRUE(shows_tooltip(view));
  gtk_widget_destroy(window);
}

}  // namespace
