// Setting up the page extension. Velmora is one executable, so the extension's shared object is
// embedded in it and written at start into a private folder of the user's runtime folder (see
// PrivateFolder: the runtime folder is resolved, and it and every folder above it are checked as
// they are opened); a copy already there is used only when its bytes are exactly the embedded
// ones. WebKit is then told the folder's resolved path before its web process starts, so no link
// along the way can send the web process elsewhere. When any of this fails the page has no
// extension and calls by the ipc: scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora::shell::page_extension {

// The shared object built beside the executable and embedded into it.
std::span<const std::uint8_t> embedded();

// Writes `bytes` as the extension file into a private folder below `base` (made with mode 0700
// when missing), named after the bytes' digest so that builds never share one. Answers the
// folder's resolved path, or nothing with `why` set.
std::optional<std::string> write_extension(const std::string& base, std::span<const std::uint8_t> bytes,
                                           std::string& why);

// Writes the embedded extension below the user's runtime folder and hands its folder and the
// app page's origin to the context. Answers false (and logs why, once) when the page will have
// no extension. Call before the context's first web view.
bool install(WebKitWebContext* context, std::string_view app_origin);

}  // namespace velmora::shell::page_extension
