// The desktop's text size and window main's sizes. Large-text settings raise the screen's
// resolution (96 dots per inch at normal size), and WebKit zooms the whole page by the same
// factor; so the window's sizes grow by it too, and the page is laid out in as many CSS pixels as
// at normal size. A factor below 1 leaves the sizes as they are. No size grows past the work
// area, where one is known: a window larger than the screen helps nobody.
#pragma once

#include "core/config.hpp"

namespace velmora::shell {

struct WindowSizes {
  int width;
  int height;
  int min_width;
  int min_height;
};

// The factor WebKit zooms the page by at a screen resolution (dots per inch); 1 when the
// resolution is unknown (0 or less).
double text_scale(double resolution);

// Window main's first and smallest sizes at a text scale, within a work area of `area_width` ×
// `area_height` (0 or less: unknown).
WindowSizes scaled_window_sizes(const config::WindowConfig& cfg, double scale, int area_width, int area_height);

}  // namespace velmora::shell
