/*
 * Picks a frame's dimensions and lays out its bytes for the page. frame_buffer leaves the pixels
 * zero for a caller to fill, while frame_of allocates and lets write_frame copy them in; both get
 * their header from write_frame_header.
 */
#include "capture/frame.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velmora::capture {

FrameSize frame_size(std::uint64_t wanted_width, std::uint32_t source_width, std::uint32_t source_height) {
  // Clamped while still 64 bits wide: narrowing first would turn 4294967396 into 100 instead of
  // 640.
  std::uint32_t width = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(wanted_width, kMinWidth, kMaxWidth));
  double height = std::round(static_cast<double>(width) * static_cast<double>(source_height) /
                             static_cast<double>(std::max<std::uint32_t>(source_width, 1)));
  // A source height of 0 still gives one row. 320 wanted from 1920×1080 gives 180.
  height = std::clamp(height, 1.0, static_cast<double>(kMaxHeight));
  return {width, static_cast<std::uint32_t>(height)};
}

std::vector<std::uint8_t> frame_buffer(FrameSize size) {
  std::vector<std::uint8_t> frame(frame_bytes(size));
  write_frame_header(frame.data(), size);
  return frame;
}

void write_frame(std::uint8_t* out, const FramePixels& pixels) {
  write_frame_header(out, pixels.size);
  std::memcpy(out + kFrameHeaderBytes, pixels.rgba, frame_bytes(pixels.size) - kFrameHeaderBytes);
}

std::vector<std::uint8_t> frame_of(const FramePixels& pixels) {
  std::vector<std::uint8_t> frame(frame_bytes(pixels.size));
  write_frame(frame.data(), pixels);
  return frame;
}

// Shifting out the bytes makes the order independent of the host's. kNoStamp lies far above the
// board's 256 slots.
void write_stamp(std::uint8_t* out, const std::optional<FrameStamp>& stamp) {
  const std::uint32_t slot = stamp ? stamp->slot : kNoStamp;
  const std::uint64_t count = stamp ? stamp->count : 0;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(slot >> (8 * i));
  for (int i = 0; i < 8; ++i) out[4 + i] = static_cast<std::uint8_t>(count >> (8 * i));
}

void write_frame_header(std::uint8_t* out, FrameSize size) {
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<std::uint8_t>(size.width >> (8 * i));
    out[4 + i] = static_cast<std::uint8_t>(size.height >> (8 * i));
  }
}

}  // namespace velmora::capture
