#include "options.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace velmora::site {

namespace {

std::optional<int64_t> whole(std::string_view s, int64_t min, int64_t max) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < min || v > max) return std::nullopt;
  return v;
}

std::string default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/velmora-site";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/velmora-site";
  return "velmora-site-data";
}

}  // namespace

std::string usage_text() {
  return "Usage: velmora-site [options]\n"
         "The local stand-in of the Velmora website: desktop API, sign-in pages, overlay pages,\n"
         "sprite pictures and update manifests.\n\n"
         "  --address ADDR       address to listen on (default 127.0.0.1)\n"
         "  --port N             port to listen on (default 54321; 0 picks a free one)\n"
         "  --data DIR           data folder: outbox, default database (default\n"
         "                       $XDG_DATA_HOME/velmora-site)\n"
         "  --db FILE            SQLite database (default DIR/site.sqlite3)\n"
         "  --updates DIR        folder holding latest.json and the update archives\n"
         "  --session-ttl SECS   lifetime of a session token (default 2592000, 30 days)\n"
         "  --refresh-grace SECS how long a refreshed token still works (default 120)\n"
         "  --threads N          request threads (default 64)\n"
         "  --request-time SECS  how long a request may take to arrive whole (default 10)\n"
         "  --keys-per-user N    Idempotency-Keys kept per user, the newest (default 20000)\n"
         "  --allow-origin ORIG  also grant CORS to this page origin (the app's own,\n"
         "                       velmora-app://app, always is); may be repeated\n"
         "  --dev                development aids: request log, /dev/outbox, /dev/requests,\n"
         "                       /dev/faults, and the browser origin http://localhost:1420\n"
         "  --help               this text\n";
}

std::variant<Options, HelpRequested, std::string> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    auto missing = [&] { return std::string(arg) + " needs a value"; };
    if (arg == "--help" || arg == "-h") return HelpRequested{};
    if (arg == "--dev") {
      o.dev = true;
    } else if (arg == "--address") {
      auto v = value();
      if (!v || v->empty()) return missing();
      o.address = *v;
    } else if (arg == "--port") {
      auto v = value();
      if (!v) return missing();
      auto n = whole(*v, 0, 65535);
      if (!n) return "--port must be a number from 0 to 65535";
      o.port = static_cast<int>(*n);
    } else if (arg == "--data") {
      auto v = value();
      if (!v || v->empty()) return missing();
      o.data_dir = *v;
    } else if (arg == "--db") {
      auto v = value();
      if (!v || v->empty()) return missing();
      o.db_path = *v;
    } else if (arg == "--updates") {
      auto v = value();
      if (!v || v->empty()) return missing();
      o.updates_dir = *v;
    } else if (arg == "--session-ttl") {
      auto v = value();
      if (!v) return missing();
      auto n = whole(*v, 1, 10LL * 365 * 24 * 3600);
      if (!n) return "--session-ttl must be a number of seconds from 1 to 315360000";
      o.session_ttl_s = *n;
    } else if (arg == "--refresh-grace") {
      auto v = value();
      if (!v) return missing();
      auto n = whole(*v, 0, 24LL * 3600);
      if (!n) return "--refresh-grace must be a number of seconds from 0 to 86400";
      o.refresh_grace_s = *n;
    } else if (arg == "--allow-origin") {
      auto v = value();
      if (!v || v->empty()) return missing();
      o.extra_origins.emplace_back(*v);
    } else if (arg == "--threads") {
      auto v = value();
      if (!v) return missing();
      auto n = whole(*v, 4, 1024);
      if (!n) return "--threads must be a number from 4 to 1024";
      o.threads = static_cast<int>(*n);
    } else if (arg == "--request-time") {
      auto v = value();
      if (!v) return missing();
      auto n = whole(*v, 1, 3600);
      if (!n) return "--request-time must be a number of seconds from 1 to 3600";
      o.request_time_s = *n;
    } else if (arg == "--keys-per-user") {
      auto v = value();
      if (!v) return missing();
      auto n = whole(*v, 10, 10'000'000);
      if (!n) return "--keys-per-user must be a number from 10 to 10000000";
      o.keys_per_user = *n;
    } else {
      return "unknown option " + std::string(arg) + " (see --help)";
    }
  }
  if (o.data_dir.empty()) o.data_dir = default_data_dir();
  if (o.db_path.empty()) o.db_path = o.data_dir + "/site.sqlite3";
  return o;
}

}  // namespace velmora::site
