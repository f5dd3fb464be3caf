// Pixels as the X server gives them (e.g. BGRX, 32 bits per pixel) turned into premultiplied
// RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "capture/scale.hpp"

namespace velmora::capture {

struct PixelLayout {
  int bits_per_pixel = 32;
  bool msb_first = false;  // byte order of a pixel in memory
  std::uint32_t red_mask = 0xFF0000, green_mask = 0xFF00, blue_mask = 0xFF;
  bool has_alpha = false;  // a 32-bit-deep visual: the bits outside the colour masks are alpha
};

struct RawImage {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0, height = 0;
  std::size_t stride = 0;  // bytes per row
  PixelLayout layout;
};

// Whether `to_rgba` can read this layout: 32 bits per pixel with contiguous, non-empty masks.
bool supported(const PixelLayout& layout);

// The image as the scaler reads it where it lies, when every channel (and alpha, if any) is one
// whole byte of a 32-bit pixel, as on every usual X visual; nothing for other layouts, which
// go through `to_rgba` first.
std::optional<SourceView> byte_view(const RawImage& image);

// Writes width × height × 4 bytes of RGBA to `out`. Without alpha every pixel is opaque; with
// alpha (already premultiplied on X) colours are kept no greater than alpha.
void to_rgba(const RawImage& image, std::uint8_t* out);

}  // namespace velmora::capture
