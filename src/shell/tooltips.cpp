#include "shell/tooltips.hpp"

namespace velmora::shell {

namespace {

struct TooltipHold {
  bool held = false;
  double x = 0;  // where the pointer was pressed, on the screen
  double y = 0;
};

gboolean pressed(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto& hold = *static_cast<TooltipHold*>(data);
  hold = {true, event->x_root, event->y_root};
  return FALSE;
}

gboolean moved(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto& hold = *static_cast<TooltipHold*>(data);
  if (event->x_root != hold.x || event->y_root != hold.y) hold.held = false;
  return FALSE;
}

// Asked for the tooltip to show: while held, WebKit is not asked, and there is none.
gboolean queried(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer data) {
  if (!static_cast<TooltipHold*>(data)->held) return FALSE;
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

}  // namespace

void hide_tooltips_until_the_pointer_moves(GtkWidget* view) {
  auto* hold = new TooltipHold{};
  g_object_set_data_full(G_OBJECT(view), "velmora-tooltip-hold", hold,
                         [](gpointer p) { delete static_cast<TooltipHold*>(p); });
  g_signal_connect(view, "button-press-event", G_CALLBACK(pressed), hold);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(moved), hold);
  g_signal_connect(view, "query-tooltip", G_CALLBACK(queried), hold);
}

}  // namespace velmora::shell
