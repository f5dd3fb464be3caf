/*
 * Turns the command line into an Options value. The arguments are taken from left to right; each
 * is looked up in a table of text options or a table of number options, and the row's setter
 * stores the value. The first problem ends the reading with an error text, which main prints. The
 * data folder and the database path get their defaults only after the last argument, so the order
 * of options on the command line doesn't matter to them.
 */
#include "options.hpp"

#include <array>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace velmora::site {

namespace {

// The whole text must be one decimal number: from_chars skips no spaces, takes no plus sign and
// reports overflow, and the check of `end` refuses trailing text. So "80" gives 80, while "", "
// 80" and "80x" give nothing.
std::optional<int64_t> whole(std::string_view s, int64_t min, int64_t max) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v < min || v > max) return std::nullopt;
  return v;
}

// A variable that is set but empty counts as unset. When neither is usable, the folder is relative
// to the working directory.
std::string default_data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/velmora-site";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/velmora-site";
  return "velmora-site-data";
}

}  // namespace

// The defaults here are written by hand and must follow the initial values in Options: 2592000,
// for example, is 30 * 24 * 3600.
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

namespace {

// An option with a text value, which may not be empty.
struct TextOption {
  std::string_view name;
  // A plain function pointer, so a setter can't capture anything; it reaches the options only
  // through its first argument.
  void (*set)(Options&, std::string_view);
};

// A repeated option overwrites the earlier value, except --allow-origin, which appends. The array
// size is written out, so a new row needs a higher number.
const std::array<TextOption, 5> kTextOptions{{
    {"--address", [](Options& o, std::string_view v) { o.address = v; }},
    {"--data", [](Options& o, std::string_view v) { o.data_dir = v; }},
    {"--db", [](Options& o, std::string_view v) { o.db_path = v; }},
    {"--updates", [](Options& o, std::string_view v) { o.updates_dir = v; }},
    {"--allow-origin", [](Options& o, std::string_view v) { o.extra_origins.emplace_back(v); }},
}};

// An option with a whole number from min to max; `error` is the answer to any other value.
struct NumberOption {
  std::string_view name;
  int64_t min;
  int64_t max;
  // Spells out the range in words, so it must change together with min and max.
  std::string_view error;
  void (*set)(Options&, int64_t);
};

// The casts to int lose nothing, because whole() has already held the port to 65535 and the
// threads to 1024.
const std::array<NumberOption, 6> kNumberOptions{{
    {"--port", 0, 65535, "--port must be a number from 0 to 65535",
     [](Options& o, int64_t n) { o.port = static_cast<int>(n); }},
    {"--session-ttl", 1, 10LL * 365 * 24 * 3600, "--session-ttl must be a number of seconds from 1 to 315360000",
     [](Options& o, int64_t n) { o.session_ttl_s = n; }},
    {"--refresh-grace", 0, 24LL * 3600, "--refresh-grace must be a number of seconds from 0 to 86400",
     [](Options& o, int64_t n) { o.refresh_grace_s = n; }},
    {"--threads", 4, 1024, "--threads must be a number from 4 to 1024",
     [](Options& o, int64_t n) { o.threads = static_cast<int>(n); }},
    {"--request-time", 1, 3600, "--request-time must be a number of seconds from 1 to 3600",
     [](Options& o, int64_t n) { o.request_time_s = n; }},
    {"--keys-per-user", 10, 10'000'000, "--keys-per-user must be a number from 10 to 10000000",
     [](Options& o, int64_t n) { o.keys_per_user = n; }},
}};

// Reads the option argv[i] and its value (moving i onto the value) into o; an error text if it
// is unknown or its value is missing or wrong.
std::optional<std::string> read_option(Options& o, int argc, char** argv, int& i) {
  std::string_view arg = argv[i];
  if (arg == "--dev") {
    o.dev = true;
    return std::nullopt;
  }
  auto missing = std::string(arg) + " needs a value";
  for (const auto& option : kTextOptions) {
    // Names are compared whole, so "--port=80" is an unknown option; the value must be the next
    // argument.
    if (arg != option.name) continue;
    // An empty value is refused because parse_options reads an empty data_dir or db_path as "not
    // given".
    if (i + 1 >= argc || *argv[i + 1] == '\0') return missing;
    option.set(o, argv[++i]);
    return std::nullopt;
  }
  for (const auto& option : kNumberOptions) {
    if (arg != option.name) continue;
    if (i + 1 >= argc) return missing;
    // An empty number isn't caught as missing; whole() refuses it, and the answer is the row's
    // range text.
    auto n = whole(argv[++i], option.min, option.max);
    if (!n) return std::string(option.error);
    option.set(o, *n);
    return std::nullopt;
  }
  return "unknown option " + std::string(arg) + " (see --help)";
}

}  // namespace

std::variant<Options, HelpRequested, std::string> parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Help ends the reading at once, so later mistakes go unreported, but an earlier one wins:
    // "--port x --help" gives the port error.
    if (arg == "--help" || arg == "-h") return HelpRequested{};
    if (auto error = read_option(o, argc, argv, i)) return *error;
  }
  // The data folder must be settled first, since the database path is built from it: "--data
  // /srv/v" alone gives /srv/v/site.sqlite3.
  if (o.data_dir.empty()) o.data_dir = default_data_dir();
  if (o.db_path.empty()) o.db_path = o.data_dir + "/site.sqlite3";
  return o;
}

}  // namespace velmora::site
