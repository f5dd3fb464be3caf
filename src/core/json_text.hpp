#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace velmora::core {

// JSON text for the page: ASCII only (safe inside a script), bad UTF-8 replaced, never a throw.
inline std::string to_json_text(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velmora::core
