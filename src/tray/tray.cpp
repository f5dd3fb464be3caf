#include "tray/tray.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <map>

#include "core/handles.hpp"
#include "core/private_folder.hpp"
#include "shell/shell.hpp"
#include "tray/tray_icon.hpp"
#include "tray/tray_menu.hpp"

namespace velmora::tray {

namespace {

// The status items by id; the shell keeps exactly one, "main".
std::map<std::string, AppIndicator*>& items() {
  static std::map<std::string, AppIndicator*> m;
  return m;
}

// The menu the item shows now. The title changes with every count; when nothing else changed the
// menu is left as it is, so a menu the user has open stays open.
std::optional<std::vector<MenuEntry>>& shown_menu() {
  static std::optional<std::vector<MenuEntry>> m;
  return m;
}

struct Click {
  shell::Shell* shell;
  std::string id;
};

void on_click(GtkMenuItem*, gpointer data) {
  auto* click = static_cast<Click*>(data);
  if (click->id == "open") show_main(*click->shell);
  // The page quits from here: the hotkeys are let go at once.
  if (click->id == "quit") click->shell->quit_began();
  click->shell->events().emit("tray-action", core::Json(click->id));
}

GtkWidget* item(shell::Shell& shell, const std::string& id, const std::string& text, bool enabled) {
  GtkWidget* w = gtk_menu_item_new_with_label(text.c_str());
  gtk_widget_set_sensitive(w, enabled);
  if (!id.empty()) {
    auto* click = new Click{&shell, id};
    g_signal_connect_data(
        w, "activate", G_CALLBACK(on_click), click, [](gpointer d, GClosure*) { delete static_cast<Click*>(d); },
        GConnectFlags(0));
  }
  return w;
}

// Writes the compiled-in picture into a private folder (see PrivateFolder) where the indicator
// can load it by name; answers the folder's resolved path, which the panel loads it from.
std::optional<std::string> icon_folder() {
  const std::string name(config::app_id());
  std::string why;
  auto folder = core::PrivateFolder::open(g_get_user_runtime_dir(), name, why);
  if (!folder) folder = core::PrivateFolder::open(g_get_tmp_dir(), name + "-" + std::to_string(geteuid()), why);
  auto png = icon_png();
  if (!folder || !folder->write_file("velmora-tray.png", {png.data(), png.size()}, 0600, why)) return std::nullopt;
  return folder->path();
}

void set_menu(shell::Shell& shell, AppIndicator* indicator, const std::vector<MenuEntry>& entries) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& entry : entries) {
    switch (entry.kind) {
      case MenuEntry::Kind::item:
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item(shell, entry.id, entry.text, entry.enabled));
        break;
      case MenuEntry::Kind::separator:
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        break;
      case MenuEntry::Kind::submenu: {
        GtkWidget* parent = item(shell, "", entry.text, entry.enabled);
        GtkWidget* sub = gtk_menu_new();
        for (const auto& child : entry.children)
          gtk_menu_shell_append(GTK_MENU_SHELL(sub), item(shell, child.id, child.text, child.enabled));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(parent), sub);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), parent);
        break;
      }
    }
  }
  gtk_widget_show_all(menu);
  app_indicator_set_menu(indicator, GTK_MENU(menu));
}

}  // namespace

std::optional<std::string> create(shell::Shell& shell) {
  // The picture must decode, or the item is not made.
  auto png = icon_png();
  const core::GObjectPtr<GInputStream> in(
      g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
  if (!core::GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_stream(in.get(), nullptr, nullptr)))
    return "the tray picture could not be decoded";
  auto folder = icon_folder();
  if (!folder) return "the tray picture could not be written to the runtime folder";

  AppIndicator* indicator = app_indicator_new("velmora", "velmora-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!indicator) return "the tray item could not be made";
  app_indicator_set_icon_theme_path(indicator, folder->c_str());
  app_indicator_set_icon_full(indicator, "velmora-tray", "Velmora");
  app_indicator_set_title(indicator, "Velmora");
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  items()["main"] = indicator;
  return std::nullopt;
}

void set_tray(shell::Shell& shell, const TrayState& state) {
  auto it = items().find("main");
  if (it == items().end()) throw core::CommandError("no menu bar item");
  AppIndicator* indicator = it->second;

  auto entries = build_menu(state);
  if (shown_menu() != entries) {
    set_menu(shell, indicator, entries);
    shown_menu() = std::move(entries);
  }
  // An empty title removes the label altogether.
  app_indicator_set_label(indicator, state.title.empty() ? nullptr : state.title.c_str(), nullptr);
}

void show_main(shell::Shell& shell) {
  const auto label = shell.context().window.label;
  if (!shell.window(label)) return;
  shell.show_window(label);
  shell.focus_window(label);
}

}  // namespace velmora::tray
