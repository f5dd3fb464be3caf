// Release manifests, our own format:
//
//   {"version": "0.3.2", "notes": "...", "pub_date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../velmora-0.3.2-linux-x86_64.tar.gz",
//                                   "signature": "<base64 of the whole .minisig file>"}}}
//
// `version` is a semantic version; `notes` and `pub_date` may be left out; the platform's `url`
// must be https (plain http only to the loopback address, and only in a development build).
#pragma once

#include <string>
#include <string_view>

namespace velmora::updater {

struct Release {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;  // the text of the .minisig file
};

// "linux-x86_64", "linux-aarch64", ...: this build's key in a manifest's platforms.
std::string_view platform_key();

// Reads one manifest for `platform`. Throws Error saying what is wrong with it.
Release parse_manifest(std::string_view text, std::string_view platform, bool allow_loopback_http);

}  // namespace velmora::updater
