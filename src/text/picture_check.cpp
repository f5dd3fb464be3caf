#include "text/picture_check.hpp"

#include <leptonica/allheaders.h>

#include <algorithm>

namespace velmora::text {

namespace {

bool starts_with(const std::vector<std::uint8_t>& bytes, std::initializer_list<std::uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

}  // namespace

std::optional<std::string> refuse_picture(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return texts::empty;
  if (bytes.size() > kMaxPictureBytes) return texts::too_large;
  // Only the two kinds the page sends; the decoders of the others stay out of reach.
  const bool jpeg = starts_with(bytes, {0xFF, 0xD8, 0xFF});
  const bool png = starts_with(bytes, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
  if (!jpeg && !png) return texts::not_a_picture;
  // The header alone: a small file can announce a picture of gigabytes.
  l_int32 format = 0, width = 0, height = 0, bps = 0, spp = 0, colormap = 0;
  if (pixReadHeaderMem(bytes.data(), bytes.size(), &format, &width, &height, &bps, &spp, &colormap) != 0)
    return texts::damaged;
  if (width <= 0 || height <= 0) return texts::damaged;
  if (width > kMaxPictureSide || height > kMaxPictureSide) return texts::too_large;
  return std::nullopt;
}

}  // namespace velmora::text
