#include "capture/scale.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::capture {

namespace {

// Writes one output pixel from the means of the four bytes of a source pixel.
template <class T>
inline void put_pixel(std::uint8_t* out, const T* mean, const SourceView& s) {
  const std::uint8_t a = s.alpha < 0 ? 255 : static_cast<std::uint8_t>(mean[s.alpha]);
  out[0] = std::min(static_cast<std::uint8_t>(mean[s.red]), a);
  out[1] = std::min(static_cast<std::uint8_t>(mean[s.green]), a);
  out[2] = std::min(static_cast<std::uint8_t>(mean[s.blue]), a);
  out[3] = a;
}

// Divides sums below 2^24 by `n` (1 … 65535), rounded down, by a multiplication: exact for them
// (the error of the reciprocal stays below 1/n), and several times cheaper than a division.
struct Divider {
  explicit Divider(std::uint32_t n) : magic((std::uint64_t{1} << 40) / n + 1) {}
  std::uint32_t operator()(std::uint32_t sum) const { return static_cast<std::uint32_t>((sum * magic) >> 40); }
  std::uint64_t magic;
};

// Whole factors (1280 → 320, 1920 → 320, …): every output pixel is the plain mean of a kx × ky
// block, summed in integers: first down the block's rows over the whole strip (bytes added
// side by side, which the compiler does many at a time), then across each block. `Sum` holds a
// column of the block: 16 bits while ky × 255 fits, twice as many bytes at a time as 32.
template <class Sum>
void scale_blocks(const SourceView& src, std::uint8_t* dst, std::uint32_t dw, std::uint32_t dh) {
  const std::uint32_t kx = src.width / dw, ky = src.height / dh;
  const std::uint32_t n = kx * ky, half = n / 2;
  const Divider divide(n);
  const std::size_t strip = std::size_t(dw) * kx * 4;  // the bytes of a source row the output covers
  thread_local std::vector<Sum> down;
  down.resize(strip);
  std::uint32_t mean[4];
  for (std::uint32_t oy = 0; oy < dh; ++oy) {
    const std::uint8_t* row = src.data + std::size_t(oy) * ky * src.stride;
    Sum* d = down.data();
    for (std::size_t i = 0; i < strip; ++i) d[i] = row[i];
    for (std::uint32_t r = 1; r < ky; ++r) {
      const std::uint8_t* p = row + std::size_t(r) * src.stride;
      for (std::size_t i = 0; i < strip; ++i) d[i] = static_cast<Sum>(d[i] + p[i]);
    }
    std::uint8_t* out = dst + std::size_t(oy) * dw * 4;
    for (std::uint32_t ox = 0; ox < dw; ++ox, out += 4) {
      std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
      for (std::uint32_t i = 0; i < kx; ++i, d += 4) {
        s0 += d[0];
        s1 += d[1];
        s2 += d[2];
        s3 += d[3];
      }
      mean[0] = divide(s0 + half);
      mean[1] = divide(s1 + half);
      mean[2] = divide(s2 + half);
      mean[3] = divide(s3 + half);
      put_pixel(out, mean, src);
    }
  }
}

// For one output index: the first source index it covers and the weights (summing to 1) of
// the source indices from there on.
struct Span {
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::size_t weights = 0;  // offset into Spans::weights
};

struct Spans {
  std::vector<Span> spans;
  std::vector<float> weights;
};

Spans spans_for(std::uint32_t source, std::uint32_t target) {
  Spans out;
  out.spans.resize(target);
  const double step = static_cast<double>(source) / target;
  for (std::uint32_t d = 0; d < target; ++d) {
    const double from = d * step;
    const double to = std::min<double>((d + 1) * step, source);
    auto first = static_cast<std::uint32_t>(std::floor(from));
    auto last = std::min<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(to)), source);  // exclusive
    if (last <= first) last = first + 1;
    Span& s = out.spans[d];
    s.first = first;
    s.count = last - first;
    s.weights = out.weights.size();
    for (std::uint32_t i = first; i < last; ++i) {
      double covered = std::min<double>(to, i + 1) - std::max<double>(from, i);
      out.weights.push_back(static_cast<float>(std::max(covered, 0.0) / (to - from)));
    }
  }
  return out;
}

// Any other ratio, enlarging included: weighted means, one output row at a time. A source row
// is scaled across once, or twice where two output rows share it.
void scale_weighted(const SourceView& src, std::uint8_t* dst, std::uint32_t dw, std::uint32_t dh) {
  const Spans xs = spans_for(src.width, dw);
  const Spans ys = spans_for(src.height, dh);
  const std::size_t row = std::size_t(dw) * 4;
  std::vector<float> across(row), sum(row);
  std::uint32_t across_row = src.height;  // none yet

  auto scale_across = [&](std::uint32_t y) {
    if (across_row == y) return;
    across_row = y;
    const std::uint8_t* in = src.data + std::size_t(y) * src.stride;
    float* out = across.data();
    for (std::uint32_t x = 0; x < dw; ++x, out += 4) {
      const Span& s = xs.spans[x];
      const float* w = xs.weights.data() + s.weights;
      const std::uint8_t* p = in + std::size_t(s.first) * 4;
      float b0 = 0, b1 = 0, b2 = 0, b3 = 0;
      for (std::uint32_t i = 0; i < s.count; ++i, p += 4) {
        b0 += w[i] * static_cast<float>(p[0]);
        b1 += w[i] * static_cast<float>(p[1]);
        b2 += w[i] * static_cast<float>(p[2]);
        b3 += w[i] * static_cast<float>(p[3]);
      }
      out[0] = b0;
      out[1] = b1;
      out[2] = b2;
      out[3] = b3;
    }
  };

  float mean[4];
  for (std::uint32_t y = 0; y < dh; ++y) {
    const Span& s = ys.spans[y];
    const float* w = ys.weights.data() + s.weights;
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (std::uint32_t i = 0; i < s.count; ++i) {
      scale_across(s.first + i);
      for (std::size_t k = 0; k < row; ++k) sum[k] += w[i] * across[k];
    }
    std::uint8_t* out = dst + y * row;
    for (std::uint32_t x = 0; x < dw; ++x, out += 4) {
      for (int c = 0; c < 4; ++c) mean[c] = std::clamp(sum[x * 4 + c] + 0.5f, 0.0f, 255.0f);
      put_pixel(out, mean, src);
    }
  }
}

}  // namespace

SourceView rgba_view(const std::uint8_t* data, std::uint32_t width, std::uint32_t height) {
  return {data, width, height, std::size_t(width) * 4, 0, 1, 2, 3};
}

void scale_area_average(const SourceView& src, std::uint8_t* dst, std::uint32_t dw, std::uint32_t dh) {
  // The block sums stay below 2^24 for blocks of up to 65,535 pixels.
  const bool whole =
      src.width % dw == 0 && src.height % dh == 0 && std::uint64_t(src.width / dw) * (src.height / dh) < 65536;
  if (!whole)
    scale_weighted(src, dst, dw, dh);
  else if (src.height / dh <= 65535 / 255)
    scale_blocks<std::uint16_t>(src, dst, dw, dh);
  else
    scale_blocks<std::uint32_t>(src, dst, dw, dh);
}

void scale_area_average(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, std::uint8_t* dst,
                        std::uint32_t dw, std::uint32_t dh) {
  scale_area_average(rgba_view(src, sw, sh), dst, dw, dh);
}

}  // namespace velmora::capture
