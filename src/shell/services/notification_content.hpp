// What the page asks the notification service to show, read from a call's arguments. No display
// needed.
//
//   notify / show {options: {title, body?}}      one notification
//   batch {notifications: [{title, body?}, ...]}  several
//   cancel / remove_active {notifications: [id, ...]}  (remove_active without it: all)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core_names.hpp"

namespace velmora::shell::notification {

struct Content {
  std::string title;
  std::string body;
};

// One notification's content from an object {title, body?}; `key` names the object in errors.
Content read_content(const Json& object, std::string_view key, std::string_view command);
// The list of contents under `key`.
std::vector<Content> read_contents(const Json& args, std::string_view key, std::string_view command);
// The list of notification ids under `key`.
std::vector<std::uint32_t> read_ids(const Json& args, std::string_view key, std::string_view command);

}  // namespace velmora::shell::notification
