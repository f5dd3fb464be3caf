// A frame as the picture the page keeps of it: a JPEG at quality 80 with 4:2:0 chroma, as a
// browser canvas encodes one, and that JPEG decoded again. Watches compare boxes cut from such
// pictures with references cut from such pictures, so the page cuts its boxes from the decoded
// JPEG rather than from the frame's own pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace velmora::capture {

inline constexpr int kJpegQuality = 80;

// The Frame `frame` (header, then RGBA rows) as its picture: a Frame of the same size holding
// the JPEG's own pixels (RGBA, every pixel opaque), followed by the JPEG's bytes. Throws
// std::runtime_error when the frame is malformed or the codec fails.
std::vector<std::uint8_t> frame_as_jpeg(std::span<const std::uint8_t> frame);

}  // namespace velmora::capture
