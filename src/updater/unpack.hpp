// Unpacking an update archive (.tar.gz) with libarchive's secure extraction: only regular files
// and folders, no absolute paths, no "..", no links. Every entry is checked before anything is
// written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace velmora::updater {

struct UnpackLimits {
  std::size_t max_entries = 10'000;
  std::size_t max_total_bytes = std::size_t{1} << 30;  // of everything unpacked
};

// Unpacks `archive` into the existing empty folder `into` and answers the path of the
// executable `name`, which the archive holds at its top level or inside one folder. Throws
// Error; what was written stays in `into` for the caller to remove.
std::filesystem::path unpack_executable(const std::filesystem::path& archive, const std::filesystem::path& into,
                                        std::string_view name, const UnpackLimits& limits = {});

}  // namespace velmora::updater
