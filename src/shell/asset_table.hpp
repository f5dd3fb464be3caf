// Reading the embedded asset table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/config.hpp"

namespace velmora::shell {

// The decompressed bytes of one asset, or nothing when its data is damaged.
std::optional<std::string> decompress_asset(const config::Asset& asset);

// Maps a request path to a table entry ("/" is the page); null for paths outside the table.
const config::Asset* lookup_asset(const config::AssetTable& table, std::string_view path);

}  // namespace velmora::shell
