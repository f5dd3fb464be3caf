// The updater: asks the release manifests for a newer version, and installs one: download (size
// capped), minisign verification before anything is unpacked, secure unpacking next to the
// executable, then the executable replaced by a rename. A failure at any step leaves the
// executable as it was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "updater/error.hpp"
#include "updater/fetch.hpp"
#include "updater/manifest.hpp"

namespace velmora::updater {

// The name of the executable inside an update archive.
inline constexpr std::string_view executable_name = "velmora";

struct Settings {
  std::vector<std::string> endpoints;  // manifest addresses, asked in order
  std::string pubkey;                  // the trusted minisign key (see parse_public_key)
  std::string current_version;
  bool allow_loopback_http = false;  // development builds only
  std::string platform = std::string(platform_key());
  Limits manifest_limits{std::size_t{256} * 1024, 10'000, 20'000};
  Limits archive_limits{std::size_t{256} << 20, 10'000, 30L * 60'000};
};

// The settings of this build: its endpoints, key and version.
Settings settings_for(const std::vector<std::string>& endpoints, const std::string& pubkey);

// The release the first valid manifest offers when it is strictly newer than the running
// version; nothing when it is not. Throws Error when no endpoint answers a valid manifest.
std::optional<Release> check(const Settings& settings);

// Installs `release` over `executable`, checking again everything the release says. Throws Error.
void install(const Settings& settings, const Release& release, const std::filesystem::path& executable);

// Puts `replacement` (a file in the same folder as `executable`) in its place with mode 0755,
// by one rename. Throws Error.
void replace_executable(const std::filesystem::path& replacement, const std::filesystem::path& executable);

}  // namespace velmora::updater
