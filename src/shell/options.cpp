// The options of one launch: the command line's flags and the deep links it carries.
#include <unistd.h>

#include <climits>

#include "core/config.hpp"
#include "shell/shell.hpp"

namespace velmora::shell {

namespace {

// Ignores case because URI schemes do: "VELMORA:x" matches "velmora:". The fold covers ASCII
// letters and doesn't depend on the locale.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (g_ascii_tolower(s[i]) != g_ascii_tolower(prefix[i])) return false;
  return true;
}

// readlink writes no terminator, so the string is built from the returned length. If the link
// can't be read, argv[0] is used as given, which may be a relative path.
std::string executable_path(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
  return argv0 ? argv0 : "velmora";
}

}  // namespace

// Links longer than this, or more of them, are not taken from a launch's arguments.
constexpr std::size_t max_link_length = 4096;
constexpr std::size_t max_links = 16;

// Starts at 1 to pass over the program name. An argument that is too long is skipped and doesn't
// count towards max_links.
std::vector<std::string> deep_links_in(const std::vector<std::string>& args, const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < args.size() && out.size() < max_links; ++i) {
    const auto& a = args[i];
    if (a.size() > max_link_length) continue;
    for (const auto& scheme : schemes) {
      if (starts_with_ci(a, scheme + ":")) {
        out.push_back(a);
        // One match is enough; without the break an argument that fits two schemes would be listed
        // twice.
        break;
      }
    }
  }
  return out;
}

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 0; i < argc; ++i) o.argv.emplace_back(argv[i] ? argv[i] : "");
  if (config::dev_build()) {
    for (int i = 1; i < argc; ++i) {
      std::string_view a = argv[i];
      if (a == "--automation") o.automation = true;
      if (a == "--test-hooks") o.test_hooks = true;
    }
  }
  if (o.test_hooks) {
    if (const char* kept = g_getenv("VELMORA_TEST_PRESSES_KEPT")) {
      // Text that isn't a number parses as 0, so the default stays.
      const long long n = g_ascii_strtoll(kept, nullptr, 10);
      if (n > 0) o.presses_kept = static_cast<std::size_t>(n);
    }
  }
  o.urls = deep_links_in(o.argv, {"velmora"});
  o.executable = executable_path(argc > 0 ? argv[0] : nullptr);
  return o;
}

}  // namespace velmora::shell
