// HTTPS requests of the updater, through libcurl: bounded in size and in time, never following
// a redirect to anything but https.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::updater {

struct Limits {
  std::size_t max_bytes = 0;
  long connect_timeout_ms = 10'000;
  long total_timeout_ms = 0;           // 0: only the stall limit below bounds the request
  long stall_bytes_per_second = 1024;  // slower than this ...
  long stall_seconds = 30;             // ... for this long ends the request
};

// Accepts https addresses, and plain http to 127.0.0.1 or localhost when `allow_loopback_http`.
// Throws Error otherwise.
void check_url(std::string_view url, bool allow_loopback_http);

// The body of a 200 answer. Throws Error.
std::string fetch_text(const std::string& url, const Limits& limits, bool allow_loopback_http);

// Saves the body of a 200 answer in a new file `to` (which must not exist). Throws Error; the
// caller removes what was written.
void download_file(const std::string& url, const std::filesystem::path& to, const Limits& limits,
                   bool allow_loopback_http);

}  // namespace velmora::updater
