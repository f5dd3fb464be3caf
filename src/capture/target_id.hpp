// Target ids: "window:<n>" or "display:<n>", n a decimal unsigned 32-bit number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::capture {

struct TargetId {
  bool window = false;  // any kind word but "window" names a display
  std::uint32_t number = 0;
};

// Splits at the first colon; the number takes an optional "+" and digits only, up to
// 4294967295. Nothing when the id is not of that form.
std::optional<TargetId> parse_target_id(std::string_view id);

}  // namespace velmora::capture
