// The one failure of the text module; its text reaches the page as it stands:
// no engine that can start, or a picture that cannot be read.
#pragma once

#include "core/reply.hpp"

namespace velmora::text {

// A command's own failure, as the call boundary knows it, with the module's name on it.
struct Error : core::CommandError {
  using core::CommandError::CommandError;
};

}  // namespace velmora::text
