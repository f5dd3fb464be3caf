#include "capture/scale.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::capture {

namespace {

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

}  // namespace

void scale_area_average(const std::uint8_t* src, std::uint32_t sw, std::uint32_t sh, std::uint8_t* dst,
                        std::uint32_t dw, std::uint32_t dh) {
  const Spans xs = spans_for(sw, dw);
  const Spans ys = spans_for(sh, dh);
  const std::size_t row = std::size_t(dw) * 4;

  // Across: every source row to the output width.
  std::vector<float> across(std::size_t(sh) * row);
  for (std::uint32_t y = 0; y < sh; ++y) {
    const std::uint8_t* in = src + std::size_t(y) * sw * 4;
    float* out = across.data() + y * row;
    for (std::uint32_t x = 0; x < dw; ++x) {
      const Span& s = xs.spans[x];
      const float* w = xs.weights.data() + s.weights;
      const std::uint8_t* p = in + std::size_t(s.first) * 4;
      float r = 0, g = 0, b = 0, a = 0;
      for (std::uint32_t i = 0; i < s.count; ++i, p += 4) {
        r += w[i] * p[0];
        g += w[i] * p[1];
        b += w[i] * p[2];
        a += w[i] * p[3];
      }
      out[x * 4 + 0] = r;
      out[x * 4 + 1] = g;
      out[x * 4 + 2] = b;
      out[x * 4 + 3] = a;
    }
  }

  // Down: the rows of every output row together.
  std::vector<float> sum(row);
  for (std::uint32_t y = 0; y < dh; ++y) {
    const Span& s = ys.spans[y];
    const float* w = ys.weights.data() + s.weights;
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (std::uint32_t i = 0; i < s.count; ++i) {
      const float* in = across.data() + (s.first + i) * row;
      for (std::size_t k = 0; k < row; ++k) sum[k] += w[i] * in[k];
    }
    std::uint8_t* out = dst + y * row;
    for (std::size_t k = 0; k < row; ++k) out[k] = static_cast<std::uint8_t>(std::clamp(sum[k] + 0.5f, 0.0f, 255.0f));
  }
}

}  // namespace velmora::capture
