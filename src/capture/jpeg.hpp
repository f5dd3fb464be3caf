// A frame as the picture the page keeps of it: a JPEG at quality 80 with 4:2:0 chroma, as a
// browser canvas encodes one, and that JPEG decoded again. Watches compare boxes cut from such
// pictures with references cut from such pictures, so the page cuts its boxes from the decoded
// JPEG rather than from the frame's own pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "capture/frame.hpp"

namespace velmora::capture {

inline constexpr int kJpegQuality = 80;

// A frame's picture, to be written where the answer goes: made from the frame's pixels (RGBA,
// opaque) it encodes the JPEG at once into memory the calling thread keeps, so it lives until
// that thread's next picture; `write` puts the answer there (the Frame of the JPEG's own pixels,
// decoded, then the JPEG's bytes), `size` bytes of it. Both throw std::runtime_error when the
// codec fails.
class FramePicture {
 public:
  explicit FramePicture(const FramePixels& pixels);
  std::size_t size() const { return frame_bytes(size_) + jpeg_size_; }
  void write(std::uint8_t* out) const;

 private:
  FrameSize size_;
  const unsigned char* jpeg_ = nullptr;
  std::size_t jpeg_size_ = 0;
};

// The Frame `frame` (header, then RGBA rows) as its picture: a Frame of the same size holding
// the JPEG's own pixels (RGBA, every pixel opaque), followed by the JPEG's bytes. Throws
// std::runtime_error when the frame is malformed or the codec fails.
std::vector<std::uint8_t> frame_as_jpeg(std::span<const std::uint8_t> frame);

}  // namespace velmora::capture
