// The application's version, fixed at build time. Each executable may link its own copy of this
// file (the test fixture `velmora-next` reports a newer version).
#include "core/config.hpp"

#ifndef VELMORA_VERSION_TEXT
#error "VELMORA_VERSION_TEXT must be defined"
#endif

namespace velmora::config {
std::string_view version() { return VELMORA_VERSION_TEXT; }
}  // namespace velmora::config
