// The floors' box scale (bare_grab.hpp).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bare_grab.hpp"

namespace velmora::bench {

// Sums are kept in 16 bits, which is why a block may have at most 257 rows: 257 × 255 is 65535,
// exactly the largest value that fits.
void box_scale(const std::uint8_t* data, std::size_t stride, int kx, int ky, std::uint8_t* out, std::uint32_t out_w,
               std::uint32_t out_h, std::vector<std::uint16_t>& rows) {
  const auto n = static_cast<std::uint32_t>(kx * ky), half = n / 2;
  // Covers only whole blocks: with out_w 640 and kx 3, 1920 pixels of each row are used and the
  // rest are left out.
  const std::size_t strip = std::size_t(out_w) * static_cast<std::size_t>(kx) * 4;
  rows.resize(strip);
  for (std::uint32_t oy = 0; oy < out_h; ++oy) {
    const std::uint8_t* first = data + static_cast<std::size_t>(oy) * static_cast<std::size_t>(ky) * stride;
    std::uint16_t* sums = rows.data();
    // Assigning the first row clears what the previous strip left in the buffer.
    for (std::size_t i = 0; i < strip; ++i) sums[i] = first[i];
    for (int r = 1; r < ky; ++r) {
      const std::uint8_t* p = first + static_cast<std::size_t>(r) * stride;
      for (std::size_t i = 0; i < strip; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + p[i]);
    }
    for (std::uint32_t ox = 0; ox < out_w; ++ox, out += 4) {
      std::uint32_t b = 0, g = 0, red = 0;
      for (int i = 0; i < kx; ++i, sums += 4) {
        b += sums[0];
        g += sums[1];
        red += sums[2];
      }
      // Adding half rounds to nearest: a 2 × 2 block summing to 10 gives (10 + 2) / 4 = 3.
      out[0] = static_cast<std::uint8_t>((red + half) / n);
      out[1] = static_cast<std::uint8_t>((g + half) / n);
      out[2] = static_cast<std::uint8_t>((b + half) / n);
      out[3] = 255;
    }
  }
}

}  // namespace velmora::bench
