// The page extension's shared object, built beside the executable and carried inside it.
#include "core/embed.hpp"
#include "shell/extension/install.hpp"

// VELMORA_PAGE_EXTENSION_SO: the built shared object's path, as a string literal.
VELMORA_EMBED_FILE(velmora_page_extension, VELMORA_PAGE_EXTENSION_SO, 16);

extern "C" __attribute__((visibility("hidden"))) const std::uint8_t velmora_page_extension[];
extern "C" __attribute__((visibility("hidden"))) const std::uint8_t velmora_page_extension_end[];

namespace velmora::shell::page_extension {

std::span<const std::uint8_t> embedded() {
  return {velmora_page_extension, static_cast<std::size_t>(velmora_page_extension_end - velmora_page_extension)};
}

}  // namespace velmora::shell::page_extension
