#include "keychain/keychain_text.hpp"

#include <glib.h>

namespace velmora::keychain {

std::optional<std::string> secret_text(std::string_view bytes) {
  // g_utf8_validate stops at a NUL, so check each NUL-separated run on its own.
  std::size_t start = 0;
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    if (!g_utf8_validate(bytes.data() + start, static_cast<gssize>(end - start), nullptr)) return std::nullopt;
    start = end + 1;
  }
  return std::string(bytes);
}

std::string item_label(std::string_view key) { return "Velmora: " + std::string(key); }

}  // namespace velmora::keychain
