// Area-average scaling of RGBA pictures: every output pixel is the mean of the source area it
// covers (partly covered source pixels count by the part covered), so fine patterns average
// out instead of aliasing.
#pragma once

#include <cstdint>

namespace velmora::capture {

// `src` holds sw × sh RGBA pixels, rows packed; writes dw × dh RGBA pixels to `dst`. All sizes
// at least 1.
void scale_area_average(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, std::uint8_t* dst,
                        std::uint32_t dw, std::uint32_t dh);

}  // namespace velmora::capture
