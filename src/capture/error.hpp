// The one failure of the capture module; its text reaches the page as it stands:
// a window that cannot be listed, followed or grabbed.
#pragma once

#include "core/reply.hpp"

namespace velmora::capture {

// A command's own failure, as the call boundary knows it, with the module's name on it.
struct Error : core::CommandError {
  using core::CommandError::CommandError;
};

}  // namespace velmora::capture
