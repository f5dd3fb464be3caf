// What the tray shows: set_tray's title, the hunts of its submenu and the states of its items.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora::tray {

struct TrayHunt {
  std::string id;
  std::string name;
};
struct TrayState {
  std::string title;
  std::vector<TrayHunt> hunts;
  std::optional<std::string> current;
  bool timer_running = false;
  bool auto_on = false;
};

}  // namespace velmora::tray
