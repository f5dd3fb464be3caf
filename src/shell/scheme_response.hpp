// Finishing a request of one of the shell's own schemes.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A body for a response: the bytes are taken over, not copied. Safe to make on any thread.
GBytes* take_bytes(std::string body);
GBytes* take_bytes(std::vector<std::uint8_t> body);

// Answers `request` with a status, a MIME type, the body and the given headers. Takes the
// body's reference. Main thread only.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, std::string_view mime, GBytes* body,
                           const HeaderList& headers);

inline void finish_scheme_request(WebKitURISchemeRequest* request, int status, std::string_view mime, std::string body,
                                  const HeaderList& headers) {
  finish_scheme_request(request, status, mime, take_bytes(std::move(body)), headers);
}

}  // namespace velmora::shell
