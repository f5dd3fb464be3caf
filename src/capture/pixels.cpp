/*
 * Reads X pixels through their channel masks. byte_view describes an image in place when its
 * channels are whole bytes, without copying; to_rgba unpacks each pixel into four bytes and needs
 * a layout that supported accepts.
 */
#include "capture/pixels.hpp"

#include <algorithm>
#include <bit>

namespace velmora::capture {

namespace {

// One colour channel of a pixel: where its bits are and how to widen them to 8 bits.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  // A zero mask is kept away from countr_zero, which would give 32, an invalid shift. `max` uses
  // `shift`, so the fields must stay declared in this order.
  explicit Channel(std::uint32_t m) : mask(m), shift(m ? std::countr_zero(m) : 0), max(m ? m >> shift : 0) {}
  std::uint8_t operator()(std::uint32_t pixel) const {
    std::uint32_t v = (pixel & mask) >> shift;
    // Scales with rounding: a 5-bit 16 gives (4080 + 15) / 31 = 132, and 31 gives 255.
    return max == 255 ? static_cast<std::uint8_t>(v) : static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  }
};

bool contiguous(std::uint32_t mask) {
  if (mask == 0) return false;
  std::uint32_t shifted = mask >> std::countr_zero(mask);
  // Adding one to an unbroken run of ones clears it: 0xF & 0x10 is 0. A mask of 0x50 shifts to 5,
  // and 5 & 6 is 4, so it fails.
  return (shifted & (shifted + 1)) == 0;
}

}  // namespace

bool supported(const PixelLayout& l) {
  if (l.bits_per_pixel != 32) return false;
  if (!contiguous(l.red_mask) || !contiguous(l.green_mask) || !contiguous(l.blue_mask)) return false;
  // Alpha is what the colour masks leave over; if they leave nothing, the layout is refused.
  if (l.has_alpha && !contiguous(~(l.red_mask | l.green_mask | l.blue_mask))) return false;
  return true;
}

namespace {

// The byte of a 32-bit pixel in memory that holds exactly the bits of `mask`, or -1.
int byte_of(std::uint32_t mask, bool msb_first) {
  // 0xFF0000 matches at k = 2: byte 2 with the low byte first, byte 1 with the high byte first.
  for (int k = 0; k < 4; ++k)
    if (mask == 0xFFu << (8 * k)) return msb_first ? 3 - k : k;
  return -1;
}

}  // namespace

std::optional<SourceView> byte_view(const RawImage& image) {
  const PixelLayout& l = image.layout;
  if (l.bits_per_pixel != 32) return std::nullopt;
  const int red = byte_of(l.red_mask, l.msb_first), green = byte_of(l.green_mask, l.msb_first),
            blue = byte_of(l.blue_mask, l.msb_first);
  const int alpha = l.has_alpha ? byte_of(~(l.red_mask | l.green_mask | l.blue_mask), l.msb_first) : -1;
  // An alpha of -1 is a failure only when the layout claims alpha; otherwise it goes into the view
  // as it is.
  if (red < 0 || green < 0 || blue < 0 || (l.has_alpha && alpha < 0)) return std::nullopt;
  return SourceView{image.data, image.width, image.height, image.stride, red, green, blue, alpha};
}

void to_rgba(const RawImage& image, std::uint8_t* out) {
  const PixelLayout& l = image.layout;
  const Channel red(l.red_mask), green(l.green_mask), blue(l.blue_mask);
  const Channel alpha(l.has_alpha ? ~(l.red_mask | l.green_mask | l.blue_mask) : 0);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Each row starts from the stride, which skips padding; the output has none.
    const std::uint8_t* p = image.data + y * image.stride;
    for (std::uint32_t x = 0; x < image.width; ++x, p += 4, out += 4) {
      std::uint32_t px =
          l.msb_first ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
                      : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
      std::uint8_t a = l.has_alpha ? alpha(px) : 255;
      // With alpha 100, a red of 120 is written as 100.
      out[0] = std::min(red(px), a);
      out[1] = std::min(green(px), a);
      out[2] = std::min(blue(px), a);
      out[3] = a;
    }
  }
}

}  // namespace velmora::capture
