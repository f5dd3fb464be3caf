// Command-line options of velmora-site.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace velmora::site {

struct Options {
  std::string address = "127.0.0.1";
  int port = 54321;  // 0 picks a free port (printed on the ready line)
  std::string data_dir;
  std::string db_path;      // default: <data_dir>/site.sqlite3
  std::string updates_dir;  // empty: no update manifests are served
  bool dev = false;
  int64_t session_ttl_s = 30LL * 24 * 3600;
  int64_t refresh_grace_s = 120;
  int threads = 64;
  // How long a request may take to arrive whole, from its first byte.
  int64_t request_time_s = 10;
  // Idempotency keys one user keeps at most (the oldest go first); they are kept 8 days at most.
  int64_t keys_per_user = 20'000;
  std::string app_origin = "velmora-app://app";
  std::vector<std::string> extra_origins;  // --allow-origin, besides the app's own
};

struct HelpRequested {};

// Options, help, or an error text.
std::variant<Options, HelpRequested, std::string> parse_options(int argc, char** argv);
std::string usage_text();

}  // namespace velmora::site
