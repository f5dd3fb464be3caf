// Semantic versions (MAJOR.MINOR.PATCH[-pre.release][+build]) and their precedence.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
};

// Nothing for a text that is not a semantic version (no "v" prefix, no leading zeros).
std::optional<Version> parse_version(std::string_view text);

// <0, 0 or >0 by semantic-version precedence (build metadata is ignored).
int compare(const Version& a, const Version& b);

// Whether `candidate` is strictly newer than `current`; false when either cannot be read.
bool is_newer(std::string_view candidate, std::string_view current);

}  // namespace velmora::updater
