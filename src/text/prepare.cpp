#include "text/prepare.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora::text {

namespace {

// Below this difference between the means of the two sides, an area is one flat colour.
constexpr double kMinContrast = 40;
// Tiles are about 1/30 of the picture's width, at least 32 pixels.
constexpr int kTilesAcross = 30;
constexpr int kMinTile = 32;
// Letters are smaller than a quarter of the picture each way.
constexpr int kLargestShapeDivisor = 4;

struct Split {
  int threshold = 0;  // values up to it are the dark side
  bool ink_is_dark = true;
  bool flat = true;
};

// Otsu's threshold of one area's histogram, and which side is the smaller one.
Split otsu(const std::array<std::uint32_t, 256>& histogram) {
  double total = 0, sum = 0;
  for (int i = 0; i < 256; ++i) {
    total += histogram[i];
    sum += double(i) * histogram[i];
  }
  Split best;
  double best_variance = -1, dark_count = 0, dark_sum = 0, dark_mean = 0, light_mean = 0, best_dark = 0;
  for (int t = 0; t < 256; ++t) {
    dark_count += histogram[t];
    dark_sum += double(t) * histogram[t];
    if (dark_count == 0) continue;
    const double light_count = total - dark_count;
    if (light_count == 0) break;
    const double md = dark_sum / dark_count, ml = (sum - dark_sum) / light_count;
    const double variance = dark_count * light_count * (md - ml) * (md - ml);
    if (variance > best_variance) {
      best_variance = variance;
      best.threshold = t;
      dark_mean = md;
      light_mean = ml;
      best_dark = dark_count;
    }
  }
  best.flat = best_variance < 0 || light_mean - dark_mean < kMinContrast;
  best.ink_is_dark = best_dark * 2 <= total;
  return best;
}

}  // namespace

int upscale_factor(int width) {
  if (width <= 0) return 1;
  return std::clamp((960 + width - 1) / width, 1, 3);
}

PixPtr binarise(PIX* grey) {
  const int width = pixGetWidth(grey), height = pixGetHeight(grey);
  PixPtr ink(pixCreate(width, height, 1));
  if (!ink) return nullptr;
  pixCopyResolution(ink.get(), grey);
  const l_uint32* in = pixGetData(grey);
  const int in_wpl = pixGetWpl(grey);
  l_uint32* out = pixGetData(ink.get());
  const int out_wpl = pixGetWpl(ink.get());
  const int tile = std::max(kMinTile, width / kTilesAcross);

  for (int ty = 0; ty < height; ty += tile) {
    for (int tx = 0; tx < width; tx += tile) {
      const int x1 = std::min(width, tx + tile), y1 = std::min(height, ty + tile);
      // The tile's threshold and ink side come from the tile with its neighbours around it.
      const int ax0 = std::max(0, tx - tile), ay0 = std::max(0, ty - tile);
      const int ax1 = std::min(width, x1 + tile), ay1 = std::min(height, y1 + tile);
      std::array<std::uint32_t, 256> histogram{};
      for (int y = ay0; y < ay1; ++y) {
        const l_uint32* row = in + y * in_wpl;
        for (int x = ax0; x < ax1; ++x) ++histogram[GET_DATA_BYTE(row, x)];
      }
      const Split split = otsu(histogram);
      if (split.flat) continue;
      for (int y = ty; y < y1; ++y) {
        const l_uint32* row = in + y * in_wpl;
        l_uint32* row_out = out + y * out_wpl;
        for (int x = tx; x < x1; ++x) {
          const bool dark = int(GET_DATA_BYTE(row, x)) <= split.threshold;
          if (dark == split.ink_is_dark) SET_DATA_BIT(row_out, x);
        }
      }
    }
  }
  PIX* letters = pixSelectBySize(ink.get(), width / kLargestShapeDivisor, height / kLargestShapeDivisor, 8,
                                 L_SELECT_IF_BOTH, L_SELECT_IF_LTE, nullptr);
  return PixPtr(letters);
}

PixPtr prepare(PIX* decoded) {
  PixPtr grey(pixConvertTo8(decoded, 0));
  if (!grey) return nullptr;
  const int factor = upscale_factor(pixGetWidth(grey.get()));
  if (factor > 1) {
    grey.reset(pixScaleGrayLI(grey.get(), float(factor), float(factor)));
    if (!grey) return nullptr;
  }
  return binarise(grey.get());
}

}  // namespace velmora::text
