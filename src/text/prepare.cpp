#include "text/prepare.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/handles.hpp"

namespace velmora::text {

namespace {

// Below this difference between the means of the two sides, an area is one flat colour.
constexpr double kMinContrast = 40;
// Tiles are about 1/30 of the picture's width, at least 32 pixels.
constexpr int kTilesAcross = 30;
constexpr int kMinTile = 32;
// A shape up to a quarter of the picture each way is kept as it is; a larger one stays only if
// it can be a glyph of big text.
constexpr int kLargestShapeDivisor = 4;
// A glyph is no more than this many times wider than tall (a few letters run together at most);
// a wider shape is a bar, a rule or the side of a box.
constexpr int kWidestGlyph = 4;
// A glyph covers at least this share of its bounding box; a frame round a box covers far less.
constexpr double kLeastGlyphFill = 0.12;
// Shapes lower than this (specks, dots, commas) say nothing about the size of the text, and a
// glyph's holes (the inside of an O) hold nothing taller: a shape whose holes do encloses
// something, as a box's frame encloses its text.
constexpr int kLeastGlyphHeight = 8;
// The recogniser reads letters best at about this height in pixels. Text whose letters come out
// of the first pass taller than the limit is read at that height instead; the common case, game
// text on a whole 320-pixel frame enlarged ×3, stays well below it and takes one pass.
constexpr int kBestGlyphHeight = 36;
constexpr int kTallestGoodGlyph = 60;
// Blank paper round the prepared picture, in its pixels: a third of a letter at the height read
// best. The recogniser reads nothing of a letter that touches the picture's edge, and near the
// edge of a tight crop the letters crowd an area so much that they would be taken for its larger
// side (the paper); a margin of the background's grey settles both.
constexpr int kMargin = kBestGlyphHeight / 3;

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

void destroy_boxa(BOXA* boxa) { boxaDestroy(&boxa); }
void destroy_pixa(PIXA* pixa) { pixaDestroy(&pixa); }
void destroy_box(BOX* box) { boxDestroy(&box); }

int ink_count(PIX* binary) {
  l_int32 count = 0;
  pixCountPixels(binary, &count, nullptr);
  return count;
}

// Whether a shape larger than letters usually are can still be one glyph of big text: not a
// bar, not a thin outline, and holding nothing inside it. `shape` is the shape alone, `around`
// all the ink within the shape's bounding box.
bool can_be_glyph(PIX* shape, PIX* around) {
  const int width = pixGetWidth(shape), height = pixGetHeight(shape);
  if (width > kWidestGlyph * height) return false;
  if (ink_count(shape) < kLeastGlyphFill * width * height) return false;
  PixPtr holes(pixHolesByFilling(shape, 4));
  if (!holes) return false;
  PixPtr inside(pixAnd(nullptr, holes.get(), around));
  if (!inside) return false;
  core::Owned<BOXA, destroy_boxa> enclosed(pixConnCompBB(inside.get(), 8));
  if (!enclosed) return false;
  for (int i = 0; i < boxaGetCount(enclosed.get()); ++i) {
    l_int32 h = 0;
    boxaGetBoxGeometry(enclosed.get(), i, nullptr, nullptr, nullptr, &h);
    if (h >= kLeastGlyphHeight) return false;
  }
  return true;
}

// Removes the shapes that cannot be letters: those larger than a quarter of the picture inside
// the margin either way that are bars, outlines or frames round something; big letters stay.
// Answers the typical (median) height of the shapes kept, specks aside, or 0 when none is left.
int remove_non_glyphs(PIX* ink, int margin) {
  const int widest = (pixGetWidth(ink) - 2 * margin) / kLargestShapeDivisor;
  const int tallest = (pixGetHeight(ink) - 2 * margin) / kLargestShapeDivisor;
  PIXA* found = nullptr;
  core::Owned<BOXA, destroy_boxa> boxes(pixConnComp(ink, &found, 8));
  core::Owned<PIXA, destroy_pixa> shapes(found);
  if (!boxes || !shapes) return 0;
  std::vector<int> removed, heights;
  const int count = pixaGetCount(shapes.get());
  for (int i = 0; i < count; ++i) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    pixaGetBoxGeometry(shapes.get(), i, &x, &y, &w, &h);
    if (w > widest || h > tallest) {
      PixPtr shape(pixaGetPix(shapes.get(), i, L_CLONE));
      core::Owned<BOX, destroy_box> box(boxCreate(x, y, w, h));
      PixPtr around(box ? pixClipRectangle(ink, box.get(), nullptr) : nullptr);
      if (!shape || !around || !can_be_glyph(shape.get(), around.get())) {
        removed.push_back(i);
        continue;
      }
    }
    if (h >= kLeastGlyphHeight) heights.push_back(h);
  }
  // Taken out only once every shape is judged: a frame's text is judged with the frame around it.
  for (int i : removed) {
    l_int32 x = 0, y = 0, w = 0, h = 0;
    pixaGetBoxGeometry(shapes.get(), i, &x, &y, &w, &h);
    PixPtr shape(pixaGetPix(shapes.get(), i, L_CLONE));
    if (shape) pixRasterop(ink, x, y, w, h, PIX_DST & PIX_NOT(PIX_SRC), shape.get(), 0, 0);
  }
  if (heights.empty()) return 0;
  auto middle = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
  std::nth_element(heights.begin(), middle, heights.end());
  return *middle;
}

using Histogram = std::array<std::uint32_t, 256>;

// The histograms of a grey picture's tiles, laid from (first, first) with side `tile`: each
// pixel is counted once, and a tile's area (the tile with its neighbours) is the sum of nine.
class TileHistograms {
 public:
  TileHistograms(PIX* grey, int first, int tile)
      : first_(first),
        tile_(tile),
        columns_((pixGetWidth(grey) - first + tile - 1) / tile),
        rows_((pixGetHeight(grey) - first + tile - 1) / tile),
        histograms_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_)) {
    const int width = pixGetWidth(grey), height = pixGetHeight(grey);
    const l_uint32* data = pixGetData(grey);
    const int wpl = pixGetWpl(grey);
    for (int y = 0; y < height; ++y) {
      const l_uint32* row = data + std::ptrdiff_t{y} * wpl;
      Histogram* tiles =
          &histograms_[static_cast<std::size_t>((y - first) / tile) * static_cast<std::size_t>(columns_)];
      for (int column = 0; column < columns_; ++column) {
        Histogram& h = tiles[column];
        const int x1 = std::min(width, first + (column + 1) * tile);
        for (int x = std::max(0, first + column * tile); x < x1; ++x) ++h[GET_DATA_BYTE(row, x)];
      }
    }
  }

  // The threshold and ink side of the tile whose corner is (tx, ty), taken from the tile with
  // its neighbours around it.
  Split split(int tx, int ty) const;

 private:
  int first_, tile_, columns_, rows_;
  std::vector<Histogram> histograms_;
};

// The threshold and ink side of the tile [x0, x1) × [y0, y1) of a grey picture, taken from the
// tile with its neighbours around it.
Split tile_split(PIX* grey, int x0, int y0, int x1, int y1, int tile) {
  const int ax0 = std::max(0, x0 - tile), ay0 = std::max(0, y0 - tile);
  const int ax1 = std::min(pixGetWidth(grey), x1 + tile), ay1 = std::min(pixGetHeight(grey), y1 + tile);
  const l_uint32* data = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  std::array<std::uint32_t, 256> histogram{};
  for (int y = ay0; y < ay1; ++y) {
    const l_uint32* row = data + std::ptrdiff_t{y} * wpl;
    for (int x = ax0; x < ax1; ++x) ++histogram[GET_DATA_BYTE(row, x)];
  }
  return otsu(histogram);
}

Split TileHistograms::split(int tx, int ty) const {
  const int column = (tx - first_) / tile_, row = (ty - first_) / tile_;
  Histogram area{};
  for (int r = std::max(0, row - 1); r <= std::min(rows_ - 1, row + 1); ++r)
    for (int c = std::max(0, column - 1); c <= std::min(columns_ - 1, column + 1); ++c) {
      const Histogram& h =
          histograms_[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(c)];
      for (int i = 0; i < 256; ++i) area[i] += h[i];
    }
  return otsu(area);
}

// The grey picture scaled by `factor`: smoothly up, by area averages down.
PixPtr scaled(PIX* grey, float factor) {
  if (factor == 1) return PixPtr(pixClone(grey));
  return PixPtr(factor > 1 ? pixScaleGrayLI(grey, factor, factor) : pixScaleAreaMap(grey, factor, factor));
}

// The grey picture scaled by `factor`, given a margin of `paper`'s grey, binarised.
PixPtr binarise_scaled(PIX* grey, float factor, int paper, int* glyph_height) {
  PixPtr picture = scaled(grey, factor);
  if (!picture) return nullptr;
  PixPtr framed(pixAddBorder(picture.get(), kMargin, static_cast<l_uint32>(paper)));
  if (!framed) return nullptr;
  return binarise(framed.get(), glyph_height, kMargin);
}

}  // namespace

int upscale_factor(int width) {
  if (width <= 0) return 1;
  return std::clamp((960 + width - 1) / width, 1, 3);
}

PixPtr binarise(PIX* grey, int* glyph_height, int margin) {
  const int width = pixGetWidth(grey), height = pixGetHeight(grey);
  PixPtr ink(pixCreate(width, height, 1));
  if (!ink) return nullptr;
  pixCopyResolution(ink.get(), grey);
  const l_uint32* in = pixGetData(grey);
  const int in_wpl = pixGetWpl(grey);
  l_uint32* out = pixGetData(ink.get());
  const int out_wpl = pixGetWpl(ink.get());
  // Tiles are laid from the corner of the picture inside the margin, so that the picture's tiles
  // are the same with a margin as without one; the margin's own tiles hold no ink.
  const int tile = std::max(kMinTile, (width - 2 * margin) / kTilesAcross);
  const int first = margin - (margin + tile - 1) / tile * tile;
  auto in_margin = [&](int t, int size) { return t + tile <= margin || t >= size - margin; };
  const TileHistograms histograms(grey, first, tile);

  for (int ty = first; ty < height; ty += tile) {
    for (int tx = first; tx < width; tx += tile) {
      if (in_margin(tx, width) || in_margin(ty, height)) continue;
      const int x0 = std::max(0, tx), y0 = std::max(0, ty);
      const int x1 = std::min(width, tx + tile), y1 = std::min(height, ty + tile);
      const Split split = histograms.split(tx, ty);
      if (split.flat) continue;
      for (int y = y0; y < y1; ++y) {
        const l_uint32* row = in + std::ptrdiff_t{y} * in_wpl;
        l_uint32* row_out = out + std::ptrdiff_t{y} * out_wpl;
        for (int x = x0; x < x1; ++x) {
          const bool dark = int(GET_DATA_BYTE(row, x)) <= split.threshold;
          if (dark == split.ink_is_dark) SET_DATA_BIT(row_out, x);
        }
      }
    }
  }
  if (margin > 0) pixSetOrClearBorder(ink.get(), margin, margin, margin, margin, PIX_CLR);
  const int typical = remove_non_glyphs(ink.get(), margin);
  if (glyph_height) *glyph_height = typical;
  return ink;
}

int background_grey(PIX* grey) {
  const int width = pixGetWidth(grey), height = pixGetHeight(grey);
  const l_uint32* data = pixGetData(grey);
  const int wpl = pixGetWpl(grey);
  const int tile = std::max(kMinTile, width / kTilesAcross);
  // What is not ink in the tiles along the edges, judged as binarise judges it: a crop's paper
  // and a box's inside count, letters that touch the edge and a frame along it do not.
  std::array<std::uint32_t, 256> paper{};
  std::uint64_t count = 0;
  for (int ty = 0; ty < height; ty += tile) {
    for (int tx = 0; tx < width; tx += tile) {
      const int x1 = std::min(width, tx + tile), y1 = std::min(height, ty + tile);
      if (tx > 0 && ty > 0 && x1 < width && y1 < height) continue;
      const Split split = tile_split(grey, tx, ty, x1, y1, tile);
      for (int y = ty; y < y1; ++y) {
        const l_uint32* row = data + std::ptrdiff_t{y} * wpl;
        for (int x = tx; x < x1; ++x) {
          const int value = int(GET_DATA_BYTE(row, x));
          if (split.flat || (value <= split.threshold) != split.ink_is_dark) {
            ++paper[value];
            ++count;
          }
        }
      }
    }
  }
  std::uint64_t seen = 0;
  for (int i = 0; i < 256; ++i) {
    seen += paper[i];
    if (2 * seen >= count && count > 0) return i;
  }
  return 255;
}

Prepared prepare(PIX* decoded) {
  PixPtr grey(pixConvertTo8(decoded, 0));
  if (!grey) return {};
  // Judged on the picture as it came: letters much larger than the tiles at the enlarged size
  // (a name shown large) would have their insides taken for paper.
  const int paper = background_grey(grey.get());
  const auto factor = float(upscale_factor(pixGetWidth(grey.get())));
  int glyph_height = 0;
  PixPtr ink = binarise_scaled(grey.get(), factor, paper, &glyph_height);
  // Big text (a crop of a text box, a name shown large): read again at the size the recogniser
  // reads best, where letters are no longer larger than the areas the threshold is taken over.
  if (ink && glyph_height > kTallestGoodGlyph)
    ink = binarise_scaled(grey.get(), factor * kBestGlyphHeight / float(glyph_height), paper, nullptr);
  if (!ink) return {};
  return {std::move(ink), kMargin};
}

}  // namespace velmora::text
