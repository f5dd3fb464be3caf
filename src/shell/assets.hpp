// The asset scheme: the embedded web layer, served decompressed on velmora-app://app/.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>

#include "core/config.hpp"

namespace velmora::shell {

class Shell;

void register_asset_scheme(Shell& shell, WebKitWebContext* context);

}  // namespace velmora::shell
