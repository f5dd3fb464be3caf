/*
 * Compresses a frame's pixels to JPEG in a buffer owned by the thread, then decodes that JPEG
 * straight into the caller's answer. A FramePicture only borrows the buffer, so write must come
 * before the constructing thread makes another picture. frame_as_jpeg does both steps for a frame
 * already in bytes.
 */
#include "capture/jpeg.hpp"

#include <turbojpeg.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "capture/frame.hpp"
#include "core/handles.hpp"

namespace velmora::capture {

namespace {

using Handle = core::Owned<void, tjDestroy>;
using Buffer = core::Owned<unsigned char, tjFree>;

// Each worker thread keeps its own coder and decoder, and the room for the largest JPEG of the
// largest frame, made at its first picture.
struct Codec {
  Handle encoder{tjInitCompress()};
  Handle decoder{tjInitDecompress()};
  // Compression below may not grow this buffer, so it has to hold the worst case for the size
  // limits, with the same chroma setting.
  Buffer room{tjAlloc(static_cast<int>(tjBufSize(kMaxWidth, kMaxHeight, TJSAMP_420)))};
};

// If a part could not be made, the thread keeps the incomplete codec and each later call on it
// throws again.
Codec& thread_codec() {
  thread_local Codec codec;
  if (!codec.encoder || !codec.decoder || !codec.room) throw std::runtime_error("the JPEG codec could not start");
  return codec;
}

std::uint32_t le32(const std::uint8_t* p) {
  // Each byte is widened before its shift; a plain uint8_t would become a signed int, and << 24
  // could reach its sign bit.
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

[[noreturn]] void codec_failed(void* handle) {
  throw std::runtime_error(std::string("the JPEG codec failed: ") + tjGetErrorStr2(handle));
}

}  // namespace

FramePicture::FramePicture(const FramePixels& pixels) : size_(pixels.size) {
  Codec& codec = thread_codec();
  unsigned char* jpeg = codec.room.get();
  // Goes in as the room available and comes back as the JPEG's real length. The pitch of 0 passed
  // below means rows without padding.
  unsigned long jpeg_size = tjBufSize(static_cast<int>(size_.width), static_cast<int>(size_.height), TJSAMP_420);
  // Every pixel of a frame is opaque, so its premultiplied colours are its colours.
  if (tjCompress2(codec.encoder.get(), pixels.rgba, static_cast<int>(size_.width), 0, static_cast<int>(size_.height),
                  TJPF_RGBA, &jpeg, &jpeg_size, TJSAMP_420, kJpegQuality, TJFLAG_NOREALLOC | TJFLAG_ACCURATEDCT) != 0)
    codec_failed(codec.encoder.get());
  jpeg_ = jpeg;
  jpeg_size_ = jpeg_size;
}

void FramePicture::write(std::uint8_t* out) const {
  Codec& codec = thread_codec();
  write_frame_header(out, size_);
  std::uint8_t* pixels = out + kFrameHeaderBytes;
  if (tjDecompress2(codec.decoder.get(), jpeg_, jpeg_size_, pixels, static_cast<int>(size_.width), 0,
                    static_cast<int>(size_.height), TJPF_RGBA, TJFLAG_ACCURATEDCT) != 0)
    codec_failed(codec.decoder.get());
  std::memcpy(pixels + std::size_t(size_.width) * size_.height * 4, jpeg_, jpeg_size_);
}

std::vector<std::uint8_t> frame_as_jpeg(std::span<const std::uint8_t> frame) {
  // Must come before the header is read, which takes eight bytes.
  if (frame.size() < kFrameHeaderBytes) throw std::runtime_error("not a frame");
  const std::uint32_t width = le32(frame.data()), height = le32(frame.data() + 4);
  // The limits keep the JPEG within the thread's buffer. A 64×36 frame must be exactly 8 + 9216 =
  // 9224 bytes.
  if (width == 0 || height == 0 || width > kMaxWidth || height > kMaxHeight ||
      frame.size() != kFrameHeaderBytes + std::size_t(width) * height * 4)
    throw std::runtime_error("not a frame");
  const FramePicture picture({{width, height}, frame.data() + kFrameHeaderBytes});
  std::vector<std::uint8_t> answer(picture.size());
  picture.write(answer.data());
  return answer;
}

}  // namespace velmora::capture
