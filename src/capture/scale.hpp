// Area-average scaling to RGBA: every output pixel is the mean of the source area it covers
// (partly covered source pixels count by the part covered), so fine patterns average out
// instead of aliasing. The source is read where it lies (an X server's image, rows padded, its
// own byte order), so no converted copy of the full-size picture is ever made.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora::capture {

// A picture of 4-byte pixels as it lies in memory.
struct SourceView {
  const std::uint8_t* data = nullptr;
  std::uint32_t width = 0, height = 0;
  std::size_t stride = 0;  // bytes per row, at least width × 4
  // Where each channel's byte is within a pixel; `alpha` -1: every pixel is opaque.
  int red = 0, green = 1, blue = 2, alpha = 3;
};

// A view of packed RGBA rows.
SourceView rgba_view(const std::uint8_t* data, std::uint32_t width, std::uint32_t height);

// Writes dw × dh RGBA pixels, rows packed, to `dst`. All sizes at least 1. Colours are held
// to their alpha (premultiplied); without alpha every pixel is opaque.
void scale_area_average(const SourceView& src, std::uint8_t* dst, std::uint32_t dw, std::uint32_t dh);

// The same for a packed RGBA source of sw × sh pixels.
void scale_area_average(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, std::uint8_t* dst,
                        std::uint32_t dw, std::uint32_t dh);

}  // namespace velmora::capture
