// The Frame: its size rule and its bytes (an 8-byte header, then RGBA rows).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "capture/change_board.hpp"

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
// Writes a Frame's 8-byte header (width and height, little-endian) at `out`.
void write_frame_header(std::uint8_t* out, FrameSize size);
// The bytes of a Frame of that size, header included.
inline std::size_t frame_bytes(FrameSize size) { return kFrameHeaderBytes + std::size_t(size.width) * size.height * 4; }

// A frame's pixels where the capture left them: RGBA rows of `size`, valid on the thread that
// took them until its next capture; a window's frame may carry its stamp (change_board.hpp).
struct FramePixels {
  FrameSize size;
  const std::uint8_t* rgba = nullptr;
  std::optional<FrameStamp> stamp;
};

// The stamp at the end of an answer that asked for one: the slot (u32) and the count (u64),
// little-endian; a frame without a stamp carries the slot kNoStamp.
inline constexpr std::size_t kStampBytes = 12;
inline constexpr std::uint32_t kNoStamp = 0xFFFFFFFF;
void write_stamp(std::uint8_t* out, const std::optional<FrameStamp>& stamp);

// The Frame of those pixels (header, then a copy of the pixels), written at `out`
// (frame_bytes(pixels.size) of them) or as a vector.
void write_frame(std::uint8_t* out, const FramePixels& pixels);
std::vector<std::uint8_t> frame_of(const FramePixels& pixels);

}  // namespace velmora::capture
