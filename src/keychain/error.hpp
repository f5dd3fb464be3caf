// The one failure of the keychain module; its text reaches the page as it stands:
// the credential store's own message, or why a call could not run.
#pragma once

#include "core/reply.hpp"

namespace velmora::keychain {

// A command's own failure, as the call boundary knows it, with the module's name on it.
struct Error : core::CommandError {
  using core::CommandError::CommandError;
};

}  // namespace velmora::keychain
