// Setting up the page extension. Velmora is one executable, so the extension's shared object is
// embedded in it and written at start into a folder of the user's runtime folder that only this
// user can write (checked, with every folder above it); a copy already there is used only when
// its bytes are exactly the embedded ones. WebKit is then told the folder before its web process
// starts. When any of this fails the page has no extension and takes the slower routes.
#pragma once

#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velmora::shell::page_extension {

// The shared object built beside the executable and embedded into it.
std::span<const std::uint8_t> embedded();

// Whether `path` (an existing folder) and every folder above it can be changed by nobody but
// `uid` and root: each is owned by one of them and writable by no one else, or is a sticky
// folder (where others cannot move what is not theirs). `why` says what failed.
bool only_user_can_write(const std::string& path, uid_t uid, std::string& why);

// Writes `bytes` as the extension file into a private folder below `base` (made with mode 0700
// when missing), named after the bytes' digest so that builds never share one. Answers the
// folder, or nothing with `why` set.
std::optional<std::string> write_extension(const std::string& base, std::span<const std::uint8_t> bytes,
                                           std::string& why);

// Writes the embedded extension below the user's runtime folder and hands its folder and the
// app page's origin to the context. Answers false (and logs why, once) when the page will have
// no extension. Call before the context's first web view.
bool install(WebKitWebContext* context, std::string_view app_origin);

}  // namespace velmora::shell::page_extension
