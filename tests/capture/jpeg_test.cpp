// A frame made into the page's picture of it: the JPEG the page keeps and the pixels it cuts
// boxes from, which must be that JPEG's own.
#include "capture/jpeg.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "capture/frame.hpp"

using namespace velmora::capture;

namespace {

std::vector<std::uint8_t> frame_of(
    std::uint32_t width, std::uint32_t height,
    const std::function<std::array<std::uint8_t, 3>(std::uint32_t, std::uint32_t)>& rgb) {
  auto frame = frame_buffer({width, height});
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto c = rgb(x, y);
      std::uint8_t* p = &frame[kFrameHeaderBytes + (std::size_t(y) * width + x) * 4];
      p[0] = c[0];
      p[1] = c[1];
      p[2] = c[2];
      p[3] = 255;
    }
  return frame;
}

struct Decoded {
  int width = 0, height = 0, subsampling = -1;
  std::vector<std::uint8_t> rgba;
};

// The JPEG part of a picture, decoded on its own.
Decoded decode(const std::uint8_t* jpeg, std::size_t size) {
  tjhandle handle = tjInitDecompress();
  Decoded d;
  int colourspace = 0;
  if (tjDecompressHeader3(handle, jpeg, size, &d.width, &d.height, &d.subsampling, &colourspace) != 0)
    throw std::runtime_error(tjGetErrorStr2(handle));
  d.rgba.resize(std::size_t(d.width) * d.height * 4);
  if (tjDecompress2(handle, jpeg, size, d.rgba.data(), d.width, 0, d.height, TJPF_RGBA, 0) != 0)
    throw std::runtime_error(tjGetErrorStr2(handle));
  tjDestroy(handle);
  return d;
}

std::vector<std::uint8_t> gunzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path);
  std::vector<std::uint8_t> out;
  std::uint8_t chunk[65536];
  int n = 0;
  while ((n = gzread(file, chunk, sizeof chunk)) > 0) out.insert(out.end(), chunk, chunk + n);
  gzclose(file);
  return out;
}

}  // namespace

TEST(FrameAsJpeg, AFrameOfTheJpegsOwnPixelsThenTheJpeg) {
  // Colour edges and a gradient: what a JPEG changes most.
  const auto frame = frame_of(320, 181, [](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 3> {
    if ((x / 16 + y / 16) % 2) return {230, 40, 40};
    return {static_cast<std::uint8_t>(x * 255 / 319), static_cast<std::uint8_t>(y), 200};
  });
  const auto picture = frame_as_jpeg(frame);
  ASSERT_GT(picture.size(), frame.size());
  EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + kFrameHeaderBytes, picture.begin()));
  const std::uint8_t* jpeg = picture.data() + frame.size();
  const std::size_t jpeg_size = picture.size() - frame.size();
  ASSERT_GE(jpeg_size, 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);

  const Decoded d = decode(jpeg, jpeg_size);
  EXPECT_EQ(d.width, 320);
  EXPECT_EQ(d.height, 181);
  EXPECT_EQ(d.subsampling, TJSAMP_420);
  // The pixels handed on are exactly what the JPEG decodes to, and every one is opaque.
  EXPECT_TRUE(std::equal(d.rgba.begin(), d.rgba.end(), picture.begin() + kFrameHeaderBytes));
  // Lossy, but close: quality 80 on sharp colour edges.
  double error = 0;
  for (std::size_t i = 0; i < d.rgba.size(); ++i) {
    if (i % 4 == 3) {
      ASSERT_EQ(d.rgba[i], 255);
      continue;
    }
    error += std::abs(int(d.rgba[i]) - int(frame[kFrameHeaderBytes + i]));
  }
  EXPECT_LT(error / (320.0 * 181 * 3), 10.0);
}

TEST(FrameAsJpeg, MakesTheJpegACanvasMakes) {
  // A recorded game frame and the same frame through a JPEG made at a canvas's settings
  // (quality 80, 4:2:0), decoded: the shell's picture decodes to nearly the same pixels (the
  // recorded JPEGs were made by another program on the same codec).
  const std::string folder = VELMORA_FRAME_FIXTURES;
  for (const auto& [name, height] : {std::pair{"battle", 222u}, std::pair{"battle-16x9", 180u}}) {
    SCOPED_TRACE(name);
    const auto raw = gunzip(folder + "/" + name + ".raw.rgb.gz");
    const auto canvas = gunzip(folder + "/" + name + ".jpeg.rgb.gz");
    ASSERT_EQ(raw.size(), 320u * height * 3);
    const auto frame = frame_of(320, height, [&](std::uint32_t x, std::uint32_t y) -> std::array<std::uint8_t, 3> {
      const std::uint8_t* p = &raw[(std::size_t(y) * 320 + x) * 3];
      return {p[0], p[1], p[2]};
    });
    const auto picture = frame_as_jpeg(frame);
    double error = 0;
    for (std::size_t p = 0; p < std::size_t(320) * height; ++p)
      for (int c = 0; c < 3; ++c)
        error += std::abs(int(picture[kFrameHeaderBytes + p * 4 + c]) - int(canvas[p * 3 + c]));
    // 0.7–0.8 a channel here; any other quality or chroma sampling gives 1.3 and more.
    EXPECT_LE(error / (320.0 * height * 3), 1.0);
  }
}

TEST(FrameAsJpeg, RefusesWhatIsNoFrameAndTakesTheLargest) {
  auto frame = frame_buffer({4, 2});
  EXPECT_THROW(frame_as_jpeg(std::span(frame).first(frame.size() - 1)), std::runtime_error);
  EXPECT_THROW(frame_as_jpeg(std::span(frame).first(7)), std::runtime_error);
  auto empty = frame_buffer({0, 0});
  EXPECT_THROW(frame_as_jpeg(empty), std::runtime_error);
  // The largest frame a capture answers, of noise (the JPEG's worst case), fits the room kept for it.
  std::uint32_t seed = 1;
  const auto largest =
      frame_of(kMaxWidth, kMaxHeight, [&](std::uint32_t, std::uint32_t) -> std::array<std::uint8_t, 3> {
        seed = seed * 1664525u + 1013904223u;
        return {static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                static_cast<std::uint8_t>(seed >> 8)};
      });
  const auto picture = frame_as_jpeg(largest);
  EXPECT_EQ(decode(picture.data() + largest.size(), picture.size() - largest.size()).height, int(kMaxHeight));
}
