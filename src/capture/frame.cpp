#include "capture/frame.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::capture {

FrameSize frame_size(std::uint64_t wanted_width, std::uint32_t source_width, std::uint32_t source_height) {
  std::uint32_t width = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(wanted_width, kMinWidth, kMaxWidth));
  double height = std::round(static_cast<double>(width) * static_cast<double>(source_height) /
                             static_cast<double>(std::max<std::uint32_t>(source_width, 1)));
  height = std::clamp(height, 1.0, static_cast<double>(kMaxHeight));
  return {width, static_cast<std::uint32_t>(height)};
}

std::vector<std::uint8_t> frame_buffer(FrameSize size) {
  std::vector<std::uint8_t> frame(kFrameHeaderBytes + std::size_t(size.width) * size.height * 4);
  for (int i = 0; i < 4; ++i) {
    frame[i] = static_cast<std::uint8_t>(size.width >> (8 * i));
    frame[4 + i] = static_cast<std::uint8_t>(size.height >> (8 * i));
  }
  return frame;
}

}  // namespace velmora::capture
