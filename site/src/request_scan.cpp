#include "request_scan.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "text.hpp"

namespace velmora::site {

namespace {

using Kind = RequestScan::Kind;

constexpr std::string_view kCrlf = "\r\n";
// A chunk-size line: the size in hex and perhaps extensions.
constexpr size_t kLongestChunkLine = 1024;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool digits_only(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

struct Framing {
  bool bad = false;
  std::optional<size_t> length;  // Content-Length
  bool chunked = false;
  bool expects_continue = false;
};

// The header lines of a head (after the request line), each as name and value.
template <class Fn>
void each_header(std::string_view head, Fn fn) {
  size_t at = head.find(kCrlf);
  while (at != std::string_view::npos && at + 2 < head.size()) {
    size_t start = at + 2;
    size_t end = head.find(kCrlf, start);
    if (end == std::string_view::npos || end == start) return;
    std::string_view line = head.substr(start, end - start);
    size_t colon = line.find(':');
    fn(colon == std::string_view::npos ? line : line.substr(0, colon),
       colon == std::string_view::npos ? std::string_view() : trimmed(line.substr(colon + 1)));
    at = end;
  }
}

Framing framing_of(std::string_view head) {
  Framing f;
  bool has_encoding = false;
  each_header(head, [&](std::string_view name, std::string_view value) {
    std::string lower = ascii_lower(name);
    if (lower == "content-length") {
      size_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      bool ok = digits_only(value) && ec == std::errc() && end == value.data() + value.size();
      if (!ok || (f.length && *f.length != n)) f.bad = true;
      f.length = n;
      if (!ok) f.length = SIZE_MAX;
    } else if (lower == "transfer-encoding") {
      has_encoding = true;
      f.chunked = ascii_lower(value) == "chunked";
    } else if (lower == "expect") {
      f.expects_continue = ascii_lower(value) == "100-continue";
    }
  });
  // Both framings at once, or a length that is no number: no telling where the body ends.
  if (has_encoding && f.length) f.bad = true;
  return f;
}

// The end of a chunked body starting at `at`, or what is missing.
RequestScan::Kind scan_chunked(std::string_view bytes, size_t at, size_t max_body) {
  size_t data = 0;
  for (;;) {
    size_t line_end = bytes.find(kCrlf, at);
    if (line_end == std::string_view::npos)
      return bytes.size() - at > kLongestChunkLine ? Kind::malformed : Kind::incomplete;
    std::string_view line = bytes.substr(at, line_end - at);
    std::string_view hex = trimmed(line.substr(0, line.find(';')));
    size_t size = 0;
    auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), size, 16);
    if (hex.empty() || ec != std::errc() || end != hex.data() + hex.size()) return Kind::malformed;
    at = line_end + 2;
    if (size == 0) {
      // Trailer lines up to an empty one.
      for (;;) {
        size_t end_of_line = bytes.find(kCrlf, at);
        if (end_of_line == std::string_view::npos) return Kind::incomplete;
        if (end_of_line == at) return Kind::complete;
        at = end_of_line + 2;
      }
    }
    const size_t here = std::min(size, bytes.size() - at);
    // Enough of the body is here to refuse it as too large.
    if (data + here > max_body) return Kind::complete;
    if (here < size || bytes.size() - at - size < 2) return Kind::incomplete;
    if (bytes.substr(at + size, 2) != kCrlf) return Kind::malformed;
    data += size;
    at += size + 2;
  }
}

}  // namespace

std::string_view request_head(std::string_view bytes) {
  size_t end = bytes.find("\r\n\r\n");
  return end == std::string_view::npos ? std::string_view() : bytes.substr(0, end + 4);
}

bool head_names_header(std::string_view head, std::string_view name) {
  bool found = false;
  std::string wanted = ascii_lower(name);
  each_header(head, [&](std::string_view n, std::string_view) { found = found || ascii_lower(n) == wanted; });
  return found;
}

RequestScan scan_request(std::string_view bytes, const RequestLimits& limits) {
  RequestScan scan;
  std::string_view head = request_head(bytes);
  if (head.empty()) {
    scan.kind = bytes.size() >= limits.max_head ? Kind::head_too_large : Kind::incomplete;
    return scan;
  }
  if (head.size() > limits.max_head) {
    scan.kind = Kind::head_too_large;
    return scan;
  }
  scan.head_complete = true;
  Framing f = framing_of(head);
  if (f.bad) {
    scan.kind = Kind::malformed;
    return scan;
  }
  const size_t body_start = head.size();
  if (f.chunked) {
    scan.kind = scan_chunked(bytes, body_start, limits.max_body);
  } else if (f.length && *f.length > limits.max_body) {
    // Refused unread by the request thread.
    scan.kind = Kind::complete;
  } else {
    scan.kind = bytes.size() - body_start >= f.length.value_or(0) ? Kind::complete : Kind::incomplete;
  }
  scan.expects_continue = f.expects_continue && scan.kind == Kind::incomplete;
  return scan;
}

}  // namespace velmora::site
