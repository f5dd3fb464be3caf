/*
 * Fetches a web address with one blocking GET, either into a string or into a new file. Both entry
 * points hand get a sink; get checks the address, runs the transfer and passes body blocks on
 * while counting them against the size limit. Failures inside curl's callback are kept as flags
 * and become an Error once the transfer has returned.
 */
#include "updater/fetch.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>

#include "core/config.hpp"
#include "core/handles.hpp"
#include "updater/error.hpp"

namespace velmora::updater {

namespace {

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using UrlPtr = core::Owned<CURLU, curl_url_cleanup>;
using EasyPtr = core::Owned<CURL, curl_easy_cleanup>;
using ListPtr = core::Owned<curl_slist, curl_slist_free_all>;

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string url_part(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  const CURLUcode got = curl_url_get(u, part, &value, 0);
  // curl allocated the string, so it is owned here and freed on both returns.
  const core::Owned<char, curl_free> owned(value);
  if (got != CURLUE_OK || !owned) return "";
  return owned.get();
}

std::string mib(std::size_t bytes) { return std::to_string(bytes / (std::size_t{1024} * 1024)) + " MiB"; }

// One GET, its body handed to `sink` block by block. Answers nothing; throws Error.
void get(const std::string& url, const Limits& limits, bool allow_loopback_http,
         const std::function<bool(const char*, std::size_t)>& sink) {
  check_url(url, allow_loopback_http);
  init_curl();
  EasyPtr curl(curl_easy_init());
  if (!curl) throw Error("The download could not start.");
  struct State {
    const Limits* limits;
    const std::function<bool(const char*, std::size_t)>* sink;
    std::size_t received = 0;
    bool too_large = false;
    bool sink_failed = false;
  } state{&limits, &sink};
  // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
  // needs. Answering fewer bytes than were given makes curl stop the transfer.
  auto write = +[](char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
    auto* s = static_cast<State*>(user);
    std::size_t n = size * count;
    if (s->received + n > s->limits->max_bytes) {
      s->too_large = true;
      return 0;
    }
    s->received += n;
    if (!(*s->sink)(data, n)) {
      s->sink_failed = true;
      return 0;
    }
    return n;
  };
  ListPtr headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
  std::string agent = std::string(config::product_name) + "/" + std::string(config::version());
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, allow_loopback_http ? "https,http" : "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  // Redirects are held to https even when the first address was loopback http; check_url sees just
  // that first address.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.total_timeout_ms);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, limits.stall_bytes_per_second);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, limits.stall_seconds);
  // Lets curl refuse a body whose announced length is too large; the count in the callback covers
  // lengths that aren't announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &state);
  char message[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);

  CURLcode rc = curl_easy_perform(c);
  // The flags come before rc, because a callback that stops the transfer would otherwise show up
  // as a general write error.
  if (state.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    throw Error("The download from " + url + " is larger than " + mib(limits.max_bytes) + ".");
  if (state.sink_failed) throw Error("The download from " + url + " could not be saved.");
  if (rc != CURLE_OK)
    throw Error("Could not download " + url + ": " + (message[0] ? message : curl_easy_strerror(rc)) + ".");
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Looked at after the body has gone through the sink, so the page of a 404 is already in
  // download_file's new file when this throws.
  if (status != 200) throw Error(url + " answered HTTP " + std::to_string(status) + ".");
}

}  // namespace

void check_url(std::string_view url, bool allow_loopback_http) {
  UrlPtr u(curl_url());
  std::string text(url);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    throw Error("\"" + text + "\" is not a web address.");
  std::string scheme = lower(url_part(u.get(), CURLUPART_SCHEME));
  std::string host = lower(url_part(u.get(), CURLUPART_HOST));
  if (scheme == "https" && !host.empty()) return;
  // The whole host is compared, without the port: localhost on port 8080 passes,
  // localhost.example.com doesn't.
  if (scheme == "http" && allow_loopback_http && (host == "127.0.0.1" || host == "localhost")) return;
  throw Error("Updates are only downloaded over https, not from " + text + ".");
}

std::string fetch_text(const std::string& url, const Limits& limits, bool allow_loopback_http) {
  std::string body;
  get(url, limits, allow_loopback_http, [&body](const char* data, std::size_t n) {
    body.append(data, n);
    return true;
  });
  return body;
}

void download_file(const std::string& url, const std::filesystem::path& to, const Limits& limits,
                   bool allow_loopback_http) {
  // O_EXCL refuses an existing name, even a symbolic link, so nothing already there is
  // overwritten.
  const core::UniqueFd file(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file) throw Error("The update could not be saved: " + std::string(std::strerror(errno)) + ".");
  const int fd = file.get();
  get(url, limits, allow_loopback_http, [fd](const char* data, std::size_t n) {
    // write may take part of a block: if 10,000 of 16,384 bytes are written, the loop goes on with
    // the remaining 6,384. A zero result counts as failure, so the loop can't spin.
    while (n > 0) {
      ssize_t w = ::write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  });
  // Forces the bytes to disk, so a late write error is reported before the caller goes on.
  if (::fsync(fd) != 0) throw Error("The update could not be saved: " + std::string(std::strerror(errno)) + ".");
}

}  // namespace velmora::updater
