/*
 * Turns a list of manifest endpoints into at most one newer release, and a release into a replaced
 * executable. settings_for fills the Settings that check and install both read. install validates
 * the Release again itself, so it does not rely on check having run. It refuses what it can before
 * any download, then works in a temporary folder beside the executable, where the archive must
 * pass verification before it is unpacked and renamed into place.
 */
#include "updater/updater.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/config.hpp"
#include "core/handles.hpp"
#include "updater/minisign.hpp"
#include "updater/unpack.hpp"
#include "updater/version.hpp"

namespace velmora::updater {

namespace {

// Reads errno at the moment of the call, so it belongs right after the failed call, before another
// one overwrites the value.
std::string errno_text() { return std::strerror(errno); }

// A private folder next to the executable, removed with everything in it when done.
class WorkFolder {
 public:
  explicit WorkFolder(const std::filesystem::path& beside) {
    // mkdtemp fills in the X's within this buffer. Working beside the executable keeps the final
    // rename on one file system, which rename needs.
    std::string pattern = (beside / ".velmora-update-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw Error("Velmora cannot write to " + beside.string() + ": " + errno_text() + ".");
    path_ = pattern;
  }
  ~WorkFolder() {
    // The error_code overload reports failure without throwing, which matters because this
    // destructor also runs while an Error unwinds install.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void sync_path(const std::filesystem::path& p, int flags) {
  const core::UniqueFd fd(::open(p.c_str(), flags | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

Settings settings_for(const std::vector<std::string>& endpoints, const std::string& pubkey) {
  Settings s;
  s.endpoints = endpoints;
  s.pubkey = pubkey;
  s.current_version = std::string(config::version());
  s.allow_loopback_http = config::dev_build();
  return s;
}

// The first manifest that parses decides, even when it offers nothing newer: running 1.2.0, a
// first endpoint answering 1.2.0 ends the search without asking the second. Only an Error moves on
// to the next endpoint, and its text is kept for the final message.
std::optional<Release> check(const Settings& settings) {
  std::string problems;
  for (const auto& endpoint : settings.endpoints) {
    Release release;
    try {
      release = parse_manifest(fetch_text(endpoint, settings.manifest_limits, settings.allow_loopback_http),
                               settings.platform, settings.allow_loopback_http);
    } catch (const Error& e) {
      problems += (problems.empty() ? "" : " ") + std::string(e.what());
      continue;
    }
    if (!is_newer(release.version, settings.current_version)) return std::nullopt;
    return release;
  }
  if (problems.empty()) problems = "No update address is configured.";
  throw Error("Velmora could not check for updates. " + problems);
}

void install(const Settings& settings, const Release& release, const std::filesystem::path& executable) {
  if (!is_newer(release.version, settings.current_version))
    throw Error("Version " + release.version + " is not newer than the running " + settings.current_version + ".");
  check_url(release.url, settings.allow_loopback_http);
  PublicKey key = parse_public_key(settings.pubkey);
  Signature signature = parse_signature(release.signature);
  // Comparing key ids here refuses a foreign signature before anything is downloaded; the archive
  // itself is checked by verify_file below.
  if (signature.key_id != key.key_id)
    throw Error("The update was signed with another key (" + key_id_text(signature.key_id) + ").");

  WorkFolder work(executable.parent_path());
  auto archive = work.path() / "update.tar.gz";
  download_file(release.url, archive, settings.archive_limits, settings.allow_loopback_http);
  verify_file(archive, signature, key);
  auto unpacked = work.path() / "unpacked";
  if (::mkdir(unpacked.c_str(), 0700) != 0) throw Error("The update could not be unpacked: " + errno_text() + ".");
  auto replacement = unpack_executable(archive, unpacked, executable_name);
  replace_executable(replacement, executable);
}

void replace_executable(const std::filesystem::path& replacement, const std::filesystem::path& executable) {
  if (::chmod(replacement.c_str(), 0755) != 0)
    throw Error("The new executable could not be made runnable: " + errno_text() + ".");
  // The contents are flushed before the rename, so that a crash cannot leave the executable's name
  // on a file whose data never reached the disk. Syncing the folder afterwards makes the rename
  // itself last.
  sync_path(replacement, O_RDONLY);
  if (::rename(replacement.c_str(), executable.c_str()) != 0)
    throw Error("Velmora could not replace " + executable.string() + ": " + errno_text() + ".");
  sync_path(executable.parent_path(), O_RDONLY | O_DIRECTORY);
}

}  // namespace velmora::updater
