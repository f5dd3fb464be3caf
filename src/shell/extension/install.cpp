/*
 * Writes the embedded shared object to a private folder and points the WebKit context at it.
 * install() gets the bytes, write_extension() stores them in a folder named by their digest, and
 * only when that works is the context touched. A failure on the way leaves a reason in why, which
 * is logged once.
 */
#include "shell/extension/install.hpp"

#include <cstdio>
#include <memory>

#include "core/private_folder.hpp"
#include "shell/extension/protocol.hpp"

namespace velmora::shell::page_extension {

namespace {

// The first 16 hex digits of the bytes' SHA-256.
std::string digest_of(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
  g_checksum_update(sum.get(), bytes.data(), static_cast<gssize>(bytes.size()));
  return std::string(g_checksum_get_string(sum.get())).substr(0, 16);
}

}  // namespace

std::optional<std::string> write_extension(const std::string& base, std::span<const std::uint8_t> bytes,
                                           std::string& why) {
  // WebKit loads every shared object in the folder: it holds ours alone, and only we can add one.
  auto folder = core::PrivateFolder::open(base, "velmora-page-" + digest_of(bytes), why);
  // The mode lets the owner read the file and nobody write it. The second call is skipped when the
  // folder could not be opened, so why keeps the first reason.
  if (!folder || !folder->write_file(file_name, bytes, 0400, why)) return std::nullopt;
  return folder->path();
}

bool install(WebKitWebContext* context, std::string_view app_origin) {
  std::string why;
  std::optional<std::string> folder;
  const auto bytes = embedded();
  if (bytes.empty())
    why = "the executable carries none";
  else
    folder = write_extension(g_get_user_runtime_dir(), bytes, why);
  if (!folder) {
    std::fprintf(stderr, "Velmora: the page extension is not used (%s); frames reach the page the slower way.\n",
                 why.c_str());
    std::fflush(stderr);
    return false;
  }
  webkit_web_context_set_web_extensions_directory(context, folder->c_str());
  // The origin is copied into a string first, since a string_view need not end in the null byte
  // that GVariant expects.
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 g_variant_new_string(std::string(app_origin).c_str()));
  return true;
}

}  // namespace velmora::shell::page_extension
