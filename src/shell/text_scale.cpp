#include "shell/text_scale.hpp"

#include <algorithm>
#include <cmath>

namespace velmora::shell {

namespace {

constexpr double normal_resolution = 96.0;

// A side grown by the scale, kept within the work area's side but never below its normal size.
int scaled(int side, double scale, int area) {
  const int grown = static_cast<int>(std::ceil(side * scale - 1e-9));
  return area > 0 ? std::max(side, std::min(grown, area)) : grown;
}

}  // namespace

double text_scale(double resolution) {
  if (!(resolution > 0) || !std::isfinite(resolution)) return 1.0;
  return resolution / normal_resolution;
}

WindowSizes scaled_window_sizes(const config::WindowConfig& cfg, double scale, int area_width, int area_height) {
  const double s = std::isfinite(scale) ? std::max(scale, 1.0) : 1.0;
  return {scaled(cfg.width, s, area_width), scaled(cfg.height, s, area_height), scaled(cfg.min_width, s, area_width),
          scaled(cfg.min_height, s, area_height)};
}

}  // namespace velmora::shell
