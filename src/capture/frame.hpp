// The Frame: its size rule and its bytes (an 8-byte header, then RGBA rows).
#pragma once

#include <cstdint>
#include <vector>

namespace velmora::capture {

inline constexpr std::uint32_t kMinWidth = 64;
inline constexpr std::uint32_t kMaxWidth = 640;
// Only the width is asked for; a very tall source would otherwise ask for an unbounded picture.
inline constexpr std::uint32_t kMaxHeight = 2048;

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The wanted width clamped to 64…640; the height keeps the source's proportions
// (max(1, round(width × height ÷ max(source width, 1))), halves away from zero), at most 2048.
FrameSize frame_size(std::uint64_t wanted_width, std::uint32_t source_width, std::uint32_t source_height);

// A Frame of that size in one allocation: the header written, the pixels zero.
std::vector<std::uint8_t> frame_buffer(FrameSize size);
inline constexpr std::size_t kFrameHeaderBytes = 8;

}  // namespace velmora::capture
