// Whether the bytes a connection has sent so far hold a whole HTTP request: its head and, when it
// carries one, its body (by Content-Length, or chunked to its last chunk). Connections reach a
// request thread only once this says so, so a client that sends its request slowly holds no thread
// while it does. Where the framing could be read two ways (a header name with white space before
// its colon, a header line with no colon or with a bare CR or a NUL in it, two Transfer-Encoding
// or Host headers, lines ended by a bare LF), the request is refused at once: the HTTP library must
// never read a body that this scan did not wait for.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmora::site {

struct RequestLimits {
  size_t max_head;  // request line and header lines, with the empty line that ends them
  size_t max_body;  // a body past this is refused by the request thread as soon as it passes it
};

struct RequestScan {
  enum class Kind {
    incomplete,      // more bytes are needed
    complete,        // the request is all there (or enough of its body to refuse it as too large)
    head_too_large,  // no end of the head within max_head
    body_too_large,  // a chunked body whose chunk sizes already pass max_body
    malformed,       // a head or chunked body that no request thread could read, or could read
                     // otherwise than this scan does
  };
  Kind kind = Kind::incomplete;
  bool head_complete = false;
  bool expects_continue = false;  // "Expect: 100-continue" and the body not all there yet
};

RequestScan scan_request(std::string_view bytes, const RequestLimits& limits);

// The head of the first request in `bytes` (up to and with its empty line), or empty.
std::string_view request_head(std::string_view bytes);

// Whether `head` holds a header line named `name` (in any case), whatever its value.
bool head_names_header(std::string_view head, std::string_view name);

// The value of the first header line of `head` named `name` (in any case), trimmed; empty when
// there is none.
std::string_view first_header_value(std::string_view head, std::string_view name);

}  // namespace velmora::site
