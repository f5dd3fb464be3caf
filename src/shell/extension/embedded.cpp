// The page extension's shared object, built beside the executable and carried inside it.
#include "shell/extension/install.hpp"

// VELMORA_PAGE_EXTENSION_SO: the built shared object's path, as a string literal.
asm(".section .rodata.velmora_page_extension,\"a\"\n"
    ".balign 16\n"
    "velmora_page_extension_begin:\n"
    ".incbin \"" VELMORA_PAGE_EXTENSION_SO
    "\"\n"
    "velmora_page_extension_end:\n"
    ".previous\n");

extern "C" __attribute__((visibility("hidden"))) const std::uint8_t velmora_page_extension_begin[];
extern "C" __attribute__((visibility("hidden"))) const std::uint8_t velmora_page_extension_end[];

namespace velmora::shell::page_extension {

std::span<const std::uint8_t> embedded() {
  return {velmora_page_extension_begin,
          static_cast<std::size_t>(velmora_page_extension_end - velmora_page_extension_begin)};
}

}  // namespace velmora::shell::page_extension
