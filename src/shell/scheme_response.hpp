// Finishing a request of one of the shell's own schemes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <webkit2/webkit2.h>

namespace velmora::shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Answers `request` with a status, a MIME type, the body (taken over without a copy) and the
// given headers. Main thread only.
void finish_scheme_request(WebKitURISchemeRequest* request, int status, std::string_view mime, std::string body,
                           const HeaderList& headers);

}  // namespace velmora::shell
