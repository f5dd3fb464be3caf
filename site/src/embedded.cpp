/*
 * Builds three files into the executable and hands each out as a string view. The macro places a
 * file's bytes between a start and an end symbol, and the accessors subtract the two to get the
 * length, which leaves out the closing zero byte. The views point at static data, so they stay
 * valid while the program runs.
 */
#include "embedded.hpp"

// The build passes each file's absolute path; the assembler copies the bytes into .rodata.
#define VELMORA_EMBED(name, path)                                                                               \
  __asm__(".section .rodata\n.global velmora_" #name "_start\n.balign 16\nvelmora_" #name                       \
          "_start:\n"                                                                                           \
          ".incbin \"" path "\"\n.global velmora_" #name "_end\nvelmora_" #name "_end:\n.byte 0\n.previous\n"); \
  extern "C" const char velmora_##name##_start[];                                                               \
  extern "C" const char velmora_##name##_end[];

// Each path macro must expand to a string literal, since it is joined to the .incbin text.
VELMORA_EMBED(catalogue, VELMORA_CATALOGUE_FILE)
VELMORA_EMBED(overlay_js, VELMORA_OVERLAY_JS_FILE)
VELMORA_EMBED(overlay_css, VELMORA_OVERLAY_CSS_FILE)

namespace velmora::site::embedded {

std::string_view catalogue() {
  return {velmora_catalogue_start, static_cast<size_t>(velmora_catalogue_end - velmora_catalogue_start)};
}
std::string_view overlay_js() {
  return {velmora_overlay_js_start, static_cast<size_t>(velmora_overlay_js_end - velmora_overlay_js_start)};
}
std::string_view overlay_css() {
  return {velmora_overlay_css_start, static_cast<size_t>(velmora_overlay_css_end - velmora_overlay_css_start)};
}

}  // namespace velmora::site::embedded
