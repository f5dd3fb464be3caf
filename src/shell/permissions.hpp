// The permission set of window main: the service commands its page may call.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velmora::shell {

struct PermissionFamily {
  std::string_view family;
  std::span<const std::string_view> commands;
};

// The 143 allowed commands, by family.
std::span<const PermissionFamily> permission_families();
std::size_t permission_count();

// Whether `plugin:<family>|<command>` is in the set.
bool permitted(std::string_view family, std::string_view command);

// The opener's scope: mailto:*, tel:*, http://*, https://*.
bool opener_url_in_scope(std::string_view url);

}  // namespace velmora::shell
