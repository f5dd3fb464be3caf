// The frame's size and bytes, the pixel conversion and the area-average scaling.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>

#include "capture/frame.hpp"
#include "capture/pixels.hpp"
#include "capture/scale.hpp"

using namespace velmora::capture;

// The height follows from the clamped width, not the wanted one: 5000 is held to 640, and 640 *
// 720 / 1280 gives 360 rows. The result is then held between 1 and 2048 rows, so 320 * 2400 / 1080
// = 711.1 gives 711, while 320 * 100 / 1 = 32000 gives 2048.
TEST(FrameSize, ClampsWidthAndKeepsProportions) {
  struct Case {
    // Wide enough for the largest 64-bit number, which has to clamp to 640 like any other width
    // that is too large.
    std::uint64_t wanted;
    std::uint32_t source_width, source_height;
    std::uint32_t width, height;
  } cases[] = {
      {320, 1280, 720, 320, 180},
      {0, 1280, 720, 64, 36},
      {10, 1280, 720, 64, 36},
      {5000, 1280, 720, 640, 360},
      {18446744073709551615ull, 1280, 720, 640, 360},
      {64, 128, 3, 64, 2},         // 1.5 rounds away from zero
      {65, 130, 5, 65, 3},         // 2.5 too
      {320, 100000, 1, 320, 1},    // never below one row
      {320, 0, 100, 320, 2048},    // a source width of 0 counts as 1; the height is held
      {640, 1, 20000, 640, 2048},  // a thin, tall window does not ask for gigabytes
      {320, 1080, 2400, 320, 711},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wanted << " of " << c.source_width << "x" << c.source_height);
    FrameSize s = frame_size(c.wanted, c.source_width, c.source_height);
    EXPECT_EQ(s.width, c.width);
    EXPECT_EQ(s.height, c.height);
  }
}

// The eight header bytes are the width and then the height, four bytes each: 320 is 0x140, so 0x40
// comes before 0x01, and 180 is 0xB4. The pixels follow with no padding, four bytes each.
TEST(FrameBuffer, HeaderIsLittleEndianAndSizeExact) {
  auto frame = frame_buffer({320, 180});
  ASSERT_EQ(frame.size(), 8u + 320 * 180 * 4);
  EXPECT_EQ((std::vector<std::uint8_t>(frame.begin(), frame.begin() + 8)),
            (std::vector<std::uint8_t>{0x40, 0x01, 0, 0, 0xB4, 0, 0, 0}));
}

namespace {

// Runs to_rgba over one image and returns its tightly packed output. The stride is passed apart
// from the width so that a test can give rows that are longer than their pixels.
std::vector<std::uint8_t> convert(const std::vector<std::uint8_t>& bytes, std::uint32_t width, std::uint32_t height,
                                  std::size_t stride, PixelLayout layout) {
  std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
  to_rgba({bytes.data(), width, height, stride, layout}, out.data());
  return out;
}

}  // namespace

TEST(Pixels, ServerFormatsBecomePremultipliedRgba) {
  PixelLayout bgrx;  // 24-bit deep, least significant byte first: B, G, R, pad
  // The pad byte goes in as 0 and comes out as 255: without has_alpha the fourth byte is ignored
  // and the pixel is opaque.
  EXPECT_EQ(convert({0x10, 0x20, 0x30, 0x00}, 1, 1, 4, bgrx), (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 255}));

  PixelLayout msb = bgrx;
  msb.msb_first = true;  // pad, R, G, B
  EXPECT_EQ(convert({0x00, 0x30, 0x20, 0x10}, 1, 1, 4, msb), (std::vector<std::uint8_t>{0x30, 0x20, 0x10, 255}));

  PixelLayout argb = bgrx;
  argb.has_alpha = true;  // 32-bit deep: the pad byte is alpha, colours already premultiplied
  EXPECT_EQ(convert({0x40, 0x20, 0x10, 0x80}, 1, 1, 4, argb), (std::vector<std::uint8_t>{0x10, 0x20, 0x40, 0x80}));
  // A colour above its alpha is no premultiplied colour: held to the alpha.
  EXPECT_EQ(convert({0xFF, 0xFF, 0xFF, 0x80}, 1, 1, 4, argb), (std::vector<std::uint8_t>{0x80, 0x80, 0x80, 0x80}));

  PixelLayout deep = bgrx;  // 10 bits per colour
  deep.red_mask = 0x3FF00000;
  deep.green_mask = 0x000FFC00;
  deep.blue_mask = 0x000003FF;
  // Red is at its full 1023, green at 512 and blue at 0. Scaled to eight bits, green is 512 * 255
  // / 1023 = 127.6, expected as 128, so a conversion that cuts the fraction off fails here.
  std::uint32_t px = (1023u << 20) | (512u << 10) | 0u;
  // Split by shifts, lowest byte first, so the bytes match the layout whatever the byte order of
  // the machine running the test.
  std::vector<std::uint8_t> bytes = {std::uint8_t(px), std::uint8_t(px >> 8), std::uint8_t(px >> 16),
                                     std::uint8_t(px >> 24)};
  EXPECT_EQ(convert(bytes, 1, 1, 4, deep), (std::vector<std::uint8_t>{255, 128, 0, 255}));
}

TEST(Pixels, RowPaddingIsSkipped) {
  // Two rows of two pixels, each row padded to 12 bytes.
  std::vector<std::uint8_t> bytes = {1, 1, 1, 0, 2, 2, 2, 0, 9, 9, 9, 9, 3, 3, 3, 0, 4, 4, 4, 0, 9, 9, 9, 9};
  // The stride of 12 is 8 bytes of pixels and 4 of padding. Stepping by width * 4 instead would
  // read the first row's 9s as the start of the second row.
  auto out = convert(bytes, 2, 2, 12, PixelLayout{});
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 1, 1, 255, 2, 2, 2, 255, 3, 3, 3, 255, 4, 4, 4, 255}));
}

TEST(Pixels, SupportedLayouts) {
  EXPECT_TRUE(supported(PixelLayout{}));
  PixelLayout packed24;
  packed24.bits_per_pixel = 24;
  EXPECT_FALSE(supported(packed24));
  PixelLayout gappy;
  // The set bits of this mask form two runs with a hole between them, so no single shift and width
  // describes the channel.
  gappy.red_mask = 0xF0F000;
  EXPECT_FALSE(supported(gappy));
  PixelLayout none;
  // A channel without bits has no range to scale from, so the layout is refused.
  none.blue_mask = 0;
  EXPECT_FALSE(supported(none));
}

namespace {

// Builds a packed RGBA image by asking `at` for each pixel, row by row from the top.
std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height,
                                  const std::function<std::array<std::uint8_t, 4>(std::uint32_t, std::uint32_t)>& at) {
  std::vector<std::uint8_t> out(std::size_t(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      auto p = at(x, y);
      std::copy(p.begin(), p.end(), out.begin() + static_cast<std::ptrdiff_t>((std::size_t(y) * width + x) * 4));
    }
  return out;
}

// Scales a packed RGBA image through the overload that takes a plain pointer. The caller must pass
// a source of exactly sw * sh * 4 bytes, as no stride or length goes along with it.
std::vector<std::uint8_t> scaled(const std::vector<std::uint8_t>& src, std::uint32_t sw, std::uint32_t sh,
                                 std::uint32_t dw, std::uint32_t dh) {
  std::vector<std::uint8_t> out(std::size_t(dw) * dh * 4);
  scale_area_average(src.data(), sw, sh, out.data(), dw, dh);
  return out;
}

}  // namespace

TEST(Scale, FinePatternAveragesToEvenGrey) {
  // A 1-pixel checkerboard would alias to stripes with nearest-neighbour sampling.
  auto checker = picture(1280, 720, [](auto x, auto y) -> std::array<std::uint8_t, 4> {
    std::uint8_t v = ((x + y) & 1) ? 255 : 0;
    return {v, v, v, 255};
  });
  for (auto [dw, dh] : {std::pair{320u, 180u}, std::pair{333u, 187u}, std::pair{640u, 360u}}) {
    SCOPED_TRACE(dw);
    // At 320x180 each output pixel covers 4x4 source pixels, eight of them white: 8 * 255 / 16 =
    // 127.5. At 333x187 the blocks have fractional edges and hold slightly more of one colour,
    // which the tolerance of 8 allows for. Alpha is the same everywhere and gets no tolerance.
    auto out = scaled(checker, 1280, 720, dw, dh);
    for (std::size_t i = 0; i < out.size(); i += 4) {
      ASSERT_NEAR(out[i], 128, 8) << "pixel " << i / 4;
      ASSERT_EQ(out[i + 3], 255);
    }
  }
}

TEST(Scale, AreasKeepTheirColoursAndFlatColoursStayExact) {
  auto quadrants = picture(1280, 720, [](auto x, auto y) -> std::array<std::uint8_t, 4> {
    if (y < 360)
      return x < 640 ? std::array<std::uint8_t, 4>{220, 40, 40, 255} : std::array<std::uint8_t, 4>{40, 200, 60, 255};
    return x < 640 ? std::array<std::uint8_t, 4>{30, 60, 210, 255} : std::array<std::uint8_t, 4>{240, 230, 80, 255};
  });
  // Each quadrant becomes 160x90 pixels. The points read below are the quadrants' centres: (80,
  // 45) covers source columns 320 to 323 and rows 180 to 183, far from the borders at 640 and 360.
  auto out = scaled(quadrants, 1280, 720, 320, 180);
  auto at = [&](int x, int y) {
    const auto first = out.begin() + (std::ptrdiff_t{y} * 320 + x) * 4;
    return std::vector<std::uint8_t>(first, first + 4);
  };
  EXPECT_EQ(at(80, 45), (std::vector<std::uint8_t>{220, 40, 40, 255}));
  EXPECT_EQ(at(240, 45), (std::vector<std::uint8_t>{40, 200, 60, 255}));
  EXPECT_EQ(at(80, 135), (std::vector<std::uint8_t>{30, 60, 210, 255}));
  EXPECT_EQ(at(240, 135), (std::vector<std::uint8_t>{240, 230, 80, 255}));

  // Odd ratios, enlarging and a single pixel: a flat colour comes out exactly.
  for (auto [sw, sh, dw, dh] : {std::array<std::uint32_t, 4>{1000, 563, 320, 180},
                                {7, 3, 64, 27},
                                {1, 1, 64, 64},
                                std::array<std::uint32_t, 4>{1920, 1, 640, 1}}) {
    SCOPED_TRACE(testing::Message() << sw << "x" << sh << " -> " << dw << "x" << dh);
    auto flat = picture(sw, sh, [](auto, auto) { return std::array<std::uint8_t, 4>{17, 99, 201, 255}; });
    // The shares that make up an output pixel must add up to exactly the divisor. If they fell
    // short by a little, 17 could come out as 16.
    auto got = scaled(flat, sw, sh, dw, dh);
    for (std::size_t i = 0; i < got.size(); i += 4)
      ASSERT_EQ((std::vector<std::uint8_t>(got.begin() + i, got.begin() + i + 4)),
                (std::vector<std::uint8_t>{17, 99, 201, 255}));
  }
}

TEST(Scale, WholeFactorsGiveEachBlocksRoundedMean) {
  // Random pixels in padded rows: each output channel is its block's sum plus half the block,
  // divided by the block, for the factors windows and displays meet (1280 → 320, 1920 → 320, …).
  std::uint32_t seed = 11;
  // The comma steps the seed first and then takes a byte from its bits 16 to 23, since the lowest
  // bits of such a generator repeat after a few steps. The fixed seed gives the same pixels on
  // every run, and unsigned overflow wraps by definition.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, std::uint8_t((seed >> 16) & 0xFF); };
  // A factor of 1x1 must copy the pixels. A block of 255x257 has 65535 pixels, whose sum can reach
  // 16711425, far beyond 16 bits, and 2x600 makes a block much taller than wide.
  for (auto [kx, ky, dw, dh] :
       {std::array<std::uint32_t, 4>{4, 4, 20, 9}, std::array<std::uint32_t, 4>{6, 6, 7, 5},
        std::array<std::uint32_t, 4>{3, 2, 11, 4}, std::array<std::uint32_t, 4>{1, 1, 5, 3},
        std::array<std::uint32_t, 4>{255, 257, 1, 1}, std::array<std::uint32_t, 4>{2, 600, 3, 2}}) {
    SCOPED_TRACE(testing::Message() << kx << "x" << ky << " blocks");
    const std::uint32_t sw = kx * dw, sh = ky * dh;
    // Three extra pixels a row, filled with random bytes like the rest, so reading into the
    // padding would change the means.
    const std::size_t stride = (std::size_t{sw} + 3) * 4;
    std::vector<std::uint8_t> bytes(stride * sh);
    for (auto& b : bytes) b = next();
    // The four numbers are the byte offsets of red, green, blue and alpha within a pixel. The -1
    // says there is no alpha, so the random fourth byte must not show in the output.
    const SourceView view{bytes.data(), sw, sh, stride, 2, 1, 0, -1};  // BGRX, opaque
    std::vector<std::uint8_t> out(std::size_t{dw} * dh * 4);
    scale_area_average(view, out.data(), dw, dh);
    const std::uint32_t n = kx * ky;
    for (std::uint32_t oy = 0; oy < dh; ++oy)
      for (std::uint32_t ox = 0; ox < dw; ++ox) {
        std::uint32_t sum[3] = {0, 0, 0};
        for (std::uint32_t y = oy * ky; y < (oy + 1) * ky; ++y)
          for (std::uint32_t x = ox * kx; x < (ox + 1) * kx; ++x)
            for (int c = 0; c < 3; ++c) sum[c] += bytes[y * stride + std::size_t{x} * 4 + (2 - c)];
        const std::uint8_t* o = &out[(std::size_t{oy} * dw + ox) * 4];
        // Adding half the block before dividing rounds to the nearest value: in a 3x2 block a sum
        // of 100 gives (100 + 3) / 6 = 17, where plain division would give 16.
        for (int c = 0; c < 3; ++c) ASSERT_EQ(o[c], (sum[c] + n / 2) / n) << "at " << ox << "," << oy;
        ASSERT_EQ(o[3], 255);
      }
  }
}

TEST(Scale, PartlyCoveredPixelsCountByTheirShare) {
  // Three source columns into two: the middle one is shared half and half.
  std::vector<std::uint8_t> row = {0, 0, 0, 255, 90, 90, 90, 255, 210, 210, 210, 255};
  // Each output pixel covers 1.5 source pixels: (0 + 90 / 2) / 1.5 = 30 and (90 / 2 + 210) / 1.5 =
  // 170.
  auto out = scaled(row, 3, 1, 2, 1);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{30, 30, 30, 255, 170, 170, 170, 255}));
}

TEST(Pixels, ByteViewOnlyWhereEveryChannelIsAWholeByte) {
  std::vector<std::uint8_t> pixel(4);
  // The test compares only the offsets that byte_view derives from the masks and the byte order,
  // so the content of `pixel` does not matter.
  auto view = [&](PixelLayout l) { return byte_view({pixel.data(), 1, 1, 4, l}); };
  PixelLayout bgrx;
  auto v = view(bgrx);
  ASSERT_TRUE(v);
  EXPECT_EQ((std::array<int, 4>{v->red, v->green, v->blue, v->alpha}), (std::array<int, 4>{2, 1, 0, -1}));
  PixelLayout msb = bgrx;
  msb.msb_first = true;
  v = view(msb);
  ASSERT_TRUE(v);
  // With the most significant byte first the pad byte takes offset 0 and moves the colours to 1, 2
  // and 3.
  EXPECT_EQ((std::array<int, 4>{v->red, v->green, v->blue, v->alpha}), (std::array<int, 4>{1, 2, 3, -1}));
  PixelLayout argb = bgrx;
  argb.has_alpha = true;
  v = view(argb);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->alpha, 3);

  PixelLayout deep = bgrx;
  deep.red_mask = 0x3FF00000;
  deep.green_mask = 0x000FFC00;
  deep.blue_mask = 0x000003FF;
  // Ten-bit channels cross byte borders, so no offset can name them. Such an image has to go
  // through to_rgba, which does convert this layout.
  EXPECT_FALSE(view(deep));
  PixelLayout packed24 = bgrx;
  packed24.bits_per_pixel = 24;
  EXPECT_FALSE(view(packed24));
}

TEST(Scale, ServerImagesScaleAsTheirRgbaCopiesDo) {
  // 12 × 8 pixels in rows padded to 13 pixels, premultiplied alpha, in the server's byte order:
  // scaled where they lie, they give what converting them first would give, for whole factors
  // and odd ratios alike.
  const std::uint32_t w = 12, h = 8;
  const std::size_t stride = std::size_t{13} * 4;
  std::uint32_t seed = 7;
  // Returns the value as a 32-bit unsigned number, so shifting it up by 24 bits below cannot
  // overflow a signed int.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0xFF; };
  for (bool alpha : {false, true}) {
    for (bool msb : {false, true}) {
      SCOPED_TRACE(testing::Message() << (alpha ? "alpha " : "opaque ") << (msb ? "msb" : "lsb"));
      PixelLayout layout;
      layout.has_alpha = alpha;
      layout.msb_first = msb;
      // The padding keeps the value 0xEE, while the loop writes only the 12 real pixels of each
      // row.
      std::vector<std::uint8_t> bytes(stride * h, 0xEE);
      for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
          std::uint8_t* p = bytes.data() + y * stride + std::size_t{x} * 4;
          const std::uint32_t a = next();  // without alpha: the pad byte, which must not count
          // Each colour is multiplied by a / 255 and so never exceeds a, as premultiplied pixels
          // require: 200 at an alpha of 128 becomes 100. The order in which the next() calls run
          // is left to the compiler, which is harmless because both paths read the same bytes.
          const std::uint32_t px = (a << 24) | (next() * a / 255) << 16 | (next() * a / 255) << 8 | next() * a / 255;
          // b counts from the lowest byte, blue, up to the highest, alpha or pad. It lands at
          // offset b, or at 3 - b when the most significant byte comes first.
          for (int b = 0; b < 4; ++b) p[msb ? 3 - b : b] = std::uint8_t(px >> (8 * b));
        }
      const RawImage raw{bytes.data(), w, h, stride, layout};
      auto view = byte_view(raw);
      ASSERT_TRUE(view);
      std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
      to_rgba(raw, rgba.data());
      // In turn 4x4 blocks, an odd ratio, the unchanged size and an enlargement to double.
      for (auto [dw, dh] : {std::pair{3u, 2u}, std::pair{5u, 3u}, std::pair{12u, 8u}, std::pair{24u, 16u}}) {
        SCOPED_TRACE(testing::Message() << dw << "x" << dh);
        std::vector<std::uint8_t> direct(std::size_t{dw} * dh * 4), converted(std::size_t{dw} * dh * 4);
        scale_area_average(*view, direct.data(), dw, dh);
        scale_area_average(rgba.data(), w, h, converted.data(), dw, dh);
        // Compared exactly, so both overloads must weigh and round alike. A difference of one
        // would make a frame depend on which path its layout took.
        EXPECT_EQ(direct, converted);
        for (std::size_t i = 0; i < direct.size(); i += 4) {
          if (!alpha) {
            ASSERT_EQ(direct[i + 3], 255);
          }
          // Averaging must keep every colour at or below its alpha. This holds when all four
          // channels share the same weights and rounding.
          for (int c = 0; c < 3; ++c) ASSERT_LE(direct[i + c], direct[i + 3]);
        }
      }
    }
  }
}
