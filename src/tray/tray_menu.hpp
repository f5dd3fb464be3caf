// The tray menu as data: what set_tray builds from a TrayState, top to bottom.
#pragma once

#include <string>
#include <vector>

#include "tray/tray_state.hpp"

namespace velmora::tray {

struct MenuEntry {
  enum class Kind { item, submenu, separator };
  Kind kind = Kind::item;
  std::string id;  // empty for the submenu and the separator
  std::string text;
  bool enabled = true;
  std::vector<MenuEntry> children;  // the submenu's items
  bool operator==(const MenuEntry&) const = default;
};

std::vector<MenuEntry> build_menu(const TrayState& state);

}  // namespace velmora::tray
