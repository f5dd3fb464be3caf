// Routing of page calls, and the window shell's own service families (app, event, window,
// webview).
#include <webkit2/webkit2.h>

#include "core/answer.hpp"
#include "shell/core_names.hpp"
#include "shell/permissions.hpp"
#include "shell/shell.hpp"
#include "shell/window.hpp"

namespace velmora::shell {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";

bool button_still_down(GtkWindow* w, guint button) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gw || button < 1 || button > 5) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  GdkModifierType state{};
  gdk_window_get_device_position(gw, pointer, nullptr, nullptr, &state);
  return (state & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

}  // namespace

void Shell::dispatch_call(const std::string& name, Json args, const ReplyPtr& reply, CallRoute route) {
  core::answer_failures(*reply, [&] { route_call(name, std::move(args), reply, route); });
}

void Shell::route_call(const std::string& name, Json args, const ReplyPtr& reply, CallRoute route) {
  if (name.compare(0, plugin_prefix.size(), plugin_prefix) == 0) {
    auto bar = name.find('|');
    if (bar == std::string::npos) {
      reply->error("command " + name + " not found");
      return;
    }
    std::string family = name.substr(plugin_prefix.size(), bar - plugin_prefix.size());
    std::string command = name.substr(bar + 1);
    if (!permitted(family, command)) {
      reply->error(family + "." + command + " not allowed on window \"" + std::string(context_.window.label) +
                   "\": the command is not in its permission set");
      return;
    }
    bool handled = false;
    if (Service* s = service(family))
      handled = s->handle(*this, command, args, reply);
    else
      handled = handle_builtin(family, command, args, reply, route);
    if (!handled) reply->error("command " + name + " not found");
    return;
  }
  if (!dispatcher_ || !dispatcher_(name, std::move(args), reply)) reply->error("command " + name + " not found");
}

namespace {

bool app_command(std::string_view command, const ReplyPtr& reply) {
  if (command == "version")
    reply->json(std::string(config::version()));
  else if (command == "name")
    reply->json(std::string(config::product_name));
  else if (command == "identifier")
    reply->json(std::string(config::app_id()));
  else if (command == "shell_version")
    reply->json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
                std::to_string(webkit_get_micro_version()));
  else if (command == "supports_multiple_windows")
    reply->json(false);
  else
    return false;
  return true;
}

// What the window answers of itself; nothing for a command that is no such question.
std::optional<Json> window_query(GtkWindow* w, std::string_view command) {
  if (command == "is_focused") return Json(static_cast<bool>(gtk_window_is_active(w)));
  if (command == "is_visible") return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w))));
  if (command == "is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(w)));
  if (command == "title") return Json(std::string(gtk_window_get_title(w) ? gtk_window_get_title(w) : ""));
  if (command == "scale_factor") return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w)));
  if (command == "inner_size" || command == "outer_size") {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return Json{{"width", width}, {"height", height}};
  }
  return std::nullopt;
}

}  // namespace

bool Shell::handle_builtin(std::string_view family, std::string_view command, const Json& args, const ReplyPtr& reply,
                           CallRoute route) {
  const std::string cmd = "plugin:" + std::string(family) + "|" + std::string(command);
  if (family == "app") return app_command(command, reply);
  if (family == "event") return event_command(command, args, reply, route, cmd);
  if (family == "window") return window_command(command, args, reply, cmd);
  if (family == "webview") {
    if (command == "internal_toggle_devtools" && config::dev_build() && view_) {
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_);
      webkit_web_inspector_show(inspector);
      reply->json(nullptr);
      return true;
    }
    return false;
  }
  return false;
}

bool Shell::event_command(std::string_view command, const Json& args, const ReplyPtr& reply, CallRoute route,
                          const std::string& cmd) {
  if (command == "listen") {
    reply->json(add_listener(arg_text(args, "event", cmd), route));
  } else if (command == "unlisten") {
    arg_text(args, "event", cmd);
    remove_listener(arg_i32(args, "eventId", cmd));
    reply->json(nullptr);
  } else {
    return false;
  }
  return true;
}

bool Shell::window_command(std::string_view command, const Json& args, const ReplyPtr& reply, const std::string& cmd) {
  GtkWindow* w = window(context_.window.label);
  if (!w) throw CommandError("window not found");
  if (auto answer = window_query(w, command)) {
    reply->json(std::move(*answer));
    return true;
  }
  if (command == "show")
    show_window(context_.window.label);
  else if (command == "hide")
    hide_window(context_.window.label);
  else if (command == "set_focus")
    focus_window(context_.window.label);
  else if (command == "set_always_on_top")
    gtk_window_set_keep_above(w, arg_bool(args, "value", cmd));
  else if (command == "internal_toggle_maximize")
    toggle_maximize(w);
  else if (command == "start_dragging")
    start_dragging(w);
  else
    return false;
  reply->json(nullptr);
  return true;
}

void Shell::start_dragging(GtkWindow* w) {
  const GdkEventButton* press = last_button_press();
  if (!press) throw CommandError("no mouse button has been pressed on the window");
  // The page asks once the pointer has moved; a button let go in the meantime would leave the
  // window manager moving the window with no button held.
  if (!button_still_down(w, press->button)) return;
  gtk_window_begin_move_drag(w, static_cast<gint>(press->button), static_cast<gint>(press->x_root),
                             static_cast<gint>(press->y_root), press->time);
}

}  // namespace velmora::shell
