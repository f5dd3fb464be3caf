/*
 * Turns the text of a release manifest into a Release for one platform, or throws Error at the
 * first fault. The address and the shape of the signature are checked here too, so a manifest that
 * could not lead to an update is refused before a download. Whether the signature fits the file is
 * left to verify_file.
 */
#include "updater/manifest.hpp"

#include <nlohmann/json.hpp>

#include "core/bounded_parse.hpp"
#include "updater/error.hpp"
#include "updater/fetch.hpp"
#include "updater/minisign.hpp"
#include "updater/version.hpp"

namespace velmora::updater {

namespace {

using nlohmann::json;

// Missing and null both give an empty text; another type, such as the number 5, is refused.
std::string optional_text(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  if (!it->is_string()) throw Error(std::string("The manifest's ") + key + " is not a text.");
  return it->get<std::string>();
}

// An empty text counts as missing. The platform comes in through where, as in "The manifest has no
// linux-x86_64 url."
std::string required_text(const json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
    throw Error("The manifest has no " + where + key + ".");
  return it->get<std::string>();
}

}  // namespace

// Fixed by the build's target, not the running machine: a 32-bit x86 build on a 64-bit system asks
// for linux-i686.
std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

Release parse_manifest(std::string_view text, std::string_view platform, bool allow_loopback_http) {
  std::string why;
  auto parsed = parse_bounded_json<json>(text, &why);
  if (!parsed) throw Error("The manifest can't be read: " + why + ".");
  json& doc = *parsed;
  if (!doc.is_object()) throw Error("The manifest is not a JSON object.");
  Release r;
  r.version = required_text(doc, "version", "");
  if (!parse_version(r.version)) throw Error("The manifest's version \"" + r.version + "\" is not a semantic version.");
  r.notes = optional_text(doc, "notes");
  r.date = optional_text(doc, "pub_date");
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) throw Error("The manifest has no platforms.");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    throw Error("The manifest offers nothing for " + std::string(platform) + ".");
  std::string where = std::string(platform) + " ";
  r.url = required_text(*entry, "url", where);
  check_url(r.url, allow_loopback_http);
  std::string signature = required_text(*entry, "signature", where);
  try {
    r.signature = decode_base64(signature);
  } catch (const Error&) {
    throw Error("The manifest's signature is not valid base64.");
  }
  // Called for its errors; the result is dropped, since Release keeps the signature as text.
  parse_signature(r.signature);
  return r;
}

}  // namespace velmora::updater
