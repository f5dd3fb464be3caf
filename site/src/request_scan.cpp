#include "request_scan.hpp"

#include <algorithm>
#include <cctype>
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

// A header name is a token: letters, digits and these marks, nothing else (no white space).
bool token(std::string_view s) {
  constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
  return !s.empty() && std::all_of(s.begin(), s.end(), [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || marks.find(c) != std::string_view::npos;
  });
}

// Whether a line of `s` ends in a LF without its CR.
bool bare_line_feed(std::string_view s) {
  for (size_t at = s.find('\n'); at != std::string_view::npos; at = s.find('\n', at + 1))
    if (at == 0 || s[at - 1] != '\r') return true;
  return false;
}

struct Framing {
  bool bad = false;
  std::optional<size_t> length;  // Content-Length
  bool chunked = false;
  bool expects_continue = false;
};

// The header lines of a head (after the request line), whole.
template <class Fn>
void each_header_line(std::string_view head, Fn fn) {
  size_t at = head.find(kCrlf);
  while (at != std::string_view::npos && at + 2 < head.size()) {
    size_t start = at + 2;
    size_t end = head.find(kCrlf, start);
    if (end == std::string_view::npos || end == start) return;
    fn(head.substr(start, end - start));
    at = end;
  }
}

// The header lines of a head, each as name and value.
template <class Fn>
void each_header(std::string_view head, Fn fn) {
  each_header_line(head, [&](std::string_view line) {
    size_t colon = line.find(':');
    fn(colon == std::string_view::npos ? line : line.substr(0, colon),
       colon == std::string_view::npos ? std::string_view() : trimmed(line.substr(colon + 1)));
  });
}

// A header line that another reader could split otherwise: one with no colon (a reader may join it
// to the line before or skip it), or with a CR that ends no line or a NUL in it (a reader may end
// the line, or the value, there and read what follows as a header of its own).
bool unsound_header_line(std::string_view line) {
  return line.find(':') == std::string_view::npos || line.find('\r') != std::string_view::npos ||
         line.find('\0') != std::string_view::npos;
}

Framing framing_of(std::string_view head) {
  Framing f;
  int encodings = 0;
  int hosts = 0;
  each_header_line(head, [&](std::string_view line) { f.bad = f.bad || unsound_header_line(line); });
  each_header(head, [&](std::string_view name, std::string_view value) {
    // "Content-Length : 5" names no header this scan knows, but a reader that trims names reads a
    // length in it.
    if (!token(name)) f.bad = true;
    std::string lower = ascii_lower(name);
    if (lower == "host") ++hosts;
    if (lower == "content-length") {
      size_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      bool ok = digits_only(value) && ec == std::errc() && end == value.data() + value.size();
      if (!ok || (f.length && *f.length != n)) f.bad = true;
      f.length = n;
      if (!ok) f.length = SIZE_MAX;
    } else if (lower == "transfer-encoding") {
      ++encodings;
      f.chunked = ascii_lower(value) == "chunked";
      // Any other coding leaves the body's end unknown.
      if (!f.chunked) f.bad = true;
    } else if (lower == "expect") {
      f.expects_continue = ascii_lower(value) == "100-continue";
    }
  });
  // Both framings at once, two encodings (a reader may take either), or a length that is no
  // number: no telling where the body ends. Two hosts: no telling whom it is for.
  if ((encodings > 0 && f.length) || encodings > 1 || hosts > 1) f.bad = true;
  return f;
}

// The end of the line that starts at `at` (its CR), npos while it is not all there, or nothing
// when it ends in a bare LF.
std::optional<size_t> line_end(std::string_view bytes, size_t at) {
  const size_t end = bytes.find(kCrlf, at);
  if (bare_line_feed(bytes.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at)))
    return std::nullopt;
  return end;
}

// The end of a chunked body starting at `at`, or what is missing.
RequestScan::Kind scan_chunked(std::string_view bytes, size_t at, size_t max_body) {
  size_t data = 0;
  for (;;) {
    const auto end_of_size = line_end(bytes, at);
    if (!end_of_size) return Kind::malformed;
    if (*end_of_size == std::string_view::npos)
      return bytes.size() - at > kLongestChunkLine ? Kind::malformed : Kind::incomplete;
    std::string_view line = bytes.substr(at, *end_of_size - at);
    std::string_view hex = trimmed(line.substr(0, line.find(';')));
    size_t size = 0;
    auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), size, 16);
    if (hex.empty() || end != hex.data() + hex.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
      return Kind::malformed;
    // A chunk that cannot fit is refused on its size alone, before any of it is waited for.
    if (ec == std::errc::result_out_of_range || size > max_body - data) return Kind::body_too_large;
    at = *end_of_size + 2;
    if (size == 0) {
      // Trailer lines up to an empty one.
      for (;;) {
        const auto end_of_line = line_end(bytes, at);
        if (!end_of_line) return Kind::malformed;
        if (*end_of_line == std::string_view::npos) return Kind::incomplete;
        if (*end_of_line == at) return Kind::complete;
        at = *end_of_line + 2;
      }
    }
    const size_t here = std::min(size, bytes.size() - at);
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

std::string_view first_header_value(std::string_view head, std::string_view name) {
  std::optional<std::string_view> found;
  std::string wanted = ascii_lower(name);
  each_header(head, [&](std::string_view n, std::string_view value) {
    if (!found && ascii_lower(n) == wanted) found = value;
  });
  return found.value_or(std::string_view());
}

RequestScan scan_request(std::string_view bytes, const RequestLimits& limits) {
  RequestScan scan;
  std::string_view head = request_head(bytes);
  // A head whose lines end in a bare LF would never be seen to end.
  if (bare_line_feed(head.empty() ? bytes.substr(0, limits.max_head) : head)) {
    scan.kind = Kind::malformed;
    return scan;
  }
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
