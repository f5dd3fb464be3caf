// obs_settings: the port and password of OBS Studio's WebSocket server, read from OBS's own
// settings, never written and never kept.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velmora::obs {

struct ObsSettings {
  std::uint16_t port = 4455;
  std::optional<std::string> password;
};

// Where OBS keeps its settings on this system.
struct Places {
  std::optional<std::string> home;             // $HOME
  std::optional<std::string> xdg_config_home;  // $XDG_CONFIG_HOME
};

// The file's settings: config.json of obs-websocket (the native install, then the Flatpak one);
// when there is none, the [OBSWebSocket] section of OBS's global.ini, read by the same rules.
// Nothing when there is no HOME, no readable file or no valid JSON.
std::optional<ObsSettings> read_settings(const Places& places);

// The rules applied to one parsed config.json document.
ObsSettings from_config_json(const nlohmann::ordered_json& document);
// The rules applied to the text of a config.json, read in one pass that keeps only the three
// members the rules need; nothing when the text is not JSON.
std::optional<ObsSettings> config_json_settings(const std::string& text);
// The rules applied to the text of a global.ini.
ObsSettings from_global_ini(const std::string& text);

// The command's answer: {"port", "password"} or null. Never fails.
nlohmann::ordered_json obs_settings();

}  // namespace velmora::obs
