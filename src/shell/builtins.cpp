// Routing of page calls, and the commands of the window shell's own families (app, window,
// webview; event's are the events' own).
#include <webkit2/webkit2.h>

#include "core/answer.hpp"
#include "core/command_table.hpp"
#include "shell/core_names.hpp"
#include "shell/permissions.hpp"
#include "shell/shell.hpp"
#include "shell/window.hpp"

namespace velmora::shell {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";

// Reads the pointer's state at this moment, not a recorded event. GDK has state masks for buttons
// 1 to 5 only, so any other number counts as not held, as does a window without a GdkWindow or a
// display without a seat or pointer.
bool button_still_down(GtkWindow* w, guint button) {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w));
  if (!gw || button < 1 || button > 5) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gw));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  GdkModifierType state{};
  gdk_window_get_device_position(gw, pointer, nullptr, nullptr, &state);
  // The button masks are consecutive bits: for button 3 the shift is two and gives
  // GDK_BUTTON3_MASK. The range check above keeps the shift from going negative.
  return (state & (GDK_BUTTON1_MASK << (button - 1))) != 0;
}

}  // namespace

// The lambda holds name, args and reply by reference, so it is good only while this call is on the
// stack.
void Shell::dispatch_call(const std::string& name, Json args, const ReplyPtr& reply, CallRoute route) {
  core::answer_failures(*reply, [&] { route_call(name, std::move(args), reply, route); });
}

// Splits a plugin call at its first bar: "plugin:window|show" gives the family "window" and the
// command "show". A name without the prefix goes straight to the command table.
void Shell::route_call(const std::string& name, Json args, const ReplyPtr& reply, CallRoute route) {
  if (name.compare(0, plugin_prefix.size(), plugin_prefix) == 0) {
    auto bar = name.find('|');
    if (bar == std::string::npos) {
      reply->error("command " + name + " not found");
      return;
    }
    // The prefix itself holds no bar, so bar is at least 7 here and the subtraction cannot wrap;
    // "plugin:|x" gives an empty family.
    std::string family = name.substr(plugin_prefix.size(), bar - plugin_prefix.size());
    std::string command = name.substr(bar + 1);
    // Asked before the service or the table is looked at, so a command outside the permission set
    // gets this error even when no such command exists.
    if (!permitted(family, command)) {
      reply->error(family + "." + command + " not allowed on window \"" + std::string(context_.window.label) +
                   "\": the command is not in its permission set");
      return;
    }
    // A family that has a service ends here: when the service does not take the command, the table
    // below is not tried, so a table entry for that family would not be reached.
    if (Service* s = service(family)) {
      if (!s->handle(*this, command, args, reply)) reply->error("command " + name + " not found");
      return;
    }
  }
  if (!core::dispatch(commands_, name, std::move(args), reply, route, lanes_))
    reply->error("command " + name + " not found");
}

namespace {

using core::Call;
using core::Command;
using core::Lane;

// A command that answers a value it has at once.
Command answering(std::string name, std::function<Json()> value) {
  return {std::move(name), Lane::main, [value = std::move(value)](const Call& call) { call.reply.json(value()); }};
}

}  // namespace

// Looked up by label for each call, so the commands need not keep a window pointer that could
// outlive its window.
GtkWindow* Shell::main_window_for_call() const {
  GtkWindow* w = window(context_.window.label);
  if (!w) throw CommandError("window not found");
  return w;
}

// The handlers capture this, so the Shell must outlive the commands returned here.
std::vector<core::Command> Shell::builtin_commands() {
  // What the window answers of itself.
  auto query = [this](std::string name, std::function<Json(GtkWindow*)> read) {
    return Command{std::move(name), Lane::main,
                   [this, read = std::move(read)](const Call& call) { call.reply.json(read(main_window_for_call())); }};
  };
  // What the window does, answered with null.
  auto action = [this](std::string name, std::function<void(GtkWindow*, const Call&)> act) {
    // The null goes out only after act has returned, so an act that throws has not been reported
    // as done. The window is looked up first, so show, hide and set_focus also fail without one,
    // though they work by label.
    return Command{std::move(name), Lane::main, [this, act = std::move(act)](const Call& call) {
                     act(main_window_for_call(), call);
                     call.reply.json(nullptr);
                   }};
  };
  auto size = [](GtkWindow* w) {
    int width = 0, height = 0;
    gtk_window_get_size(w, &width, &height);
    return Json{{"width", width}, {"height", height}};
  };
  // An owned copy, which the handlers below capture by value because they run after this function
  // has returned.
  const std::string label(context_.window.label);
  std::vector<Command> commands = {
      answering("plugin:app|version", [] { return Json(std::string(config::version())); }),
      answering("plugin:app|name", [] { return Json(std::string(config::product_name)); }),
      answering("plugin:app|identifier", [] { return Json(std::string(config::app_id())); }),
      answering("plugin:app|shell_version",
                [] {
                  // These functions report the WebKit library loaded at run time, not the headers
                  // the shell was built with.
                  return Json(std::to_string(webkit_get_major_version()) + "." +
                              std::to_string(webkit_get_minor_version()) + "." +
                              std::to_string(webkit_get_micro_version()));
                }),
      answering("plugin:app|supports_multiple_windows", [] { return Json(false); }),
      query("plugin:window|is_focused", [](GtkWindow* w) { return Json(static_cast<bool>(gtk_window_is_active(w))); }),
      query("plugin:window|is_visible",
            [](GtkWindow* w) { return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)))); }),
      query("plugin:window|is_maximized",
            [](GtkWindow* w) { return Json(static_cast<bool>(gtk_window_is_maximized(w))); }),
      query("plugin:window|title",
            [](GtkWindow* w) { return Json(std::string(gtk_window_get_title(w) ? gtk_window_get_title(w) : "")); }),
      query("plugin:window|scale_factor",
            [](GtkWindow* w) { return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w))); }),
      query("plugin:window|inner_size", size),
      query("plugin:window|outer_size", size),
      action("plugin:window|show", [this, label](GtkWindow*, const Call&) { show_window(label); }),
      action("plugin:window|hide", [this, label](GtkWindow*, const Call&) { hide_window(label); }),
      action("plugin:window|set_focus", [this, label](GtkWindow*, const Call&) { focus_window(label); }),
      action("plugin:window|set_always_on_top",
             [](GtkWindow* w, const Call& call) {
               gtk_window_set_keep_above(w, arg_bool(call.args, "value", call.name));
             }),
      action("plugin:window|internal_toggle_maximize", [](GtkWindow* w, const Call&) { toggle_maximize(w); }),
      action("plugin:window|start_dragging", [this](GtkWindow* w, const Call&) { start_dragging(w); }),
  };
  // In other builds the command is not in the table at all. It is written out instead of using
  // action because it needs the web view, not the GtkWindow.
  if (config::dev_build()) {
    commands.push_back({"plugin:webview|internal_toggle_devtools", Lane::main, [this](const Call& call) {
                          if (!view_) throw CommandError("window not found");
                          webkit_web_inspector_show(webkit_web_view_get_inspector(view_));
                          call.reply.json(nullptr);
                        }});
  }
  return commands;
}

// Works from the last recorded button press. Without one the call fails; when that button has
// since been released, it returns quietly and the page still gets null.
void Shell::start_dragging(GtkWindow* w) {
  const GdkEventButton* press = last_button_press();
  if (!press) throw CommandError("no mouse button has been pressed on the window");
  // The page asks once the pointer has moved; a button let go in the meantime would leave the
  // window manager moving the window with no button held.
  if (!button_still_down(w, press->button)) return;
  // The window manager takes over the drag from the original press, so its button, root
  // coordinates and time are passed on, not the pointer's present position.
  gtk_window_begin_move_drag(w, static_cast<gint>(press->button), static_cast<gint>(press->x_root),
                             static_cast<gint>(press->y_root), press->time);
}

}  // namespace velmora::shell
