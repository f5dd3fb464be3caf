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

// Whole factors (1280 → 320, 1920 → 320, …): every output pixel is the plain mean of a kx × ky
// block, summed in integers.
void scale_blocks(const SourceView& src, std::uint8_t* dst, std::uint32_t dw, std::uint32_t dh) {
  const std::uint32_t kx = src.width / dw, ky = src.height / dh;
  const std::uint32_t n = kx * ky, half = n / 2;
  std::vector<std::uint32_t> sum(std::size_t(dw) * 4);
  std::uint32_t mean[4];
  for (std::uint32_t oy = 0; oy < dh; ++oy) {
    std::fill(sum.begin(), sum.end(), 0u);
    for (std::uint32_t r = 0; r < ky; ++r) {
      const std::uint8_t* p = src.data + (std::size_t(oy) * ky + r) * src.stride;
      std::uint32_t* s = sum.data();
      for (std::uint32_t ox = 0; ox < dw; ++ox, s += 4) {
        std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (std::uint32_t i = 0; i < kx; ++i, p += 4) {
          s0 += p[0];
          s1 += p[1];
          s2 += p[2];
          s3 += p[3];
        }
        s[0] += s0;
        s[1] += s1;
        s[2] += s2;
        s[3] += s3;
      }
    }
    std::uint8_t* out = dst + std::size_t(oy) * dw * 4;
    for (std::uint32_t ox = 0; ox < dw; ++ox, out += 4) {
      for (int c = 0; c < 4; ++c) mean[c] = (sum[ox * 4 + c] + half) / n;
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
  if (src.width % dw == 0 && src.height % dh == 0)
    scale_blocks(src, dst, dw, dh);
  else
    scale_weighted(src, dst, dw, dh);
}

void scale_area_average(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, std::uint8_t* dst,
                        std::uint32_t dw, std::uint32_t dh) {
  scale_area_average(rgba_view(src, sw, sh), dst, dw, dh);
}

}  // namespace velmora::capture
