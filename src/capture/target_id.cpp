/*
 * Turns a target id string into a window-or-display flag and a 32-bit number, or nothing when the
 * text is malformed.
 */
#include "capture/target_id.hpp"

namespace velmora::capture {

std::optional<TargetId> parse_target_id(std::string_view id) {
  auto colon = id.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view kind = id.substr(0, colon);
  std::string_view digits = id.substr(colon + 1);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so `value` is at most 4294967295 before the next multiplication
    // and cannot wrap, however many digits follow.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return TargetId{kind == "window", static_cast<std::uint32_t>(value)};
}

}  // namespace velmora::capture
