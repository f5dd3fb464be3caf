/*
 * Lists the tray menu's entries from a TrayState as plain data, so set_tray can compare the result
 * with the menu on show and build widgets when they differ.
 */
#include "tray/tray_menu.hpp"

namespace velmora::tray {

std::vector<MenuEntry> build_menu(const TrayState& s) {
  using K = MenuEntry::Kind;
  const bool has_current = s.current.has_value();
  std::vector<MenuEntry> menu;
  menu.push_back({K::item, "up", "Count up", has_current, {}});
  menu.push_back({K::item, "down", "Count down", has_current, {}});
  menu.push_back({K::item, "timer", s.timer_running ? "Pause timer" : "Start timer", has_current, {}});
  menu.push_back({K::item, "auto", s.auto_on ? "Turn auto counting off" : "Turn auto counting on", true, {}});
  MenuEntry switcher{K::submenu, "", "Switch hunt", !s.hunts.empty(), {}};
  // An unset current leaves all hunts unticked. With current "b", hunts a and b give the ids
  // "select:a" and "select:b", and b's text starts with a tick.
  for (const auto& h : s.hunts) {
    bool checked = has_current && *s.current == h.id;
    switcher.children.push_back({K::item, "select:" + h.id, checked ? "\u2713 " + h.name : h.name, true, {}});
  }
  menu.push_back(std::move(switcher));
  menu.push_back({K::separator, "", "", true, {}});
  menu.push_back({K::item, "open", "Open Velmora", true, {}});
  menu.push_back({K::item, "quit", "Quit Velmora", true, {}});
  return menu;
}

}  // namespace velmora::tray
