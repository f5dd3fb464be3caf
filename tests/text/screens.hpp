// Synthetic game screens with one line of text, drawn by ImageMagick (a child process).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::test {

enum class TextBox { dark, light, none };

struct Screen {
  std::vector<std::uint8_t> bytes;    // the encoded picture
  double x = 0, y = 0, w = 0, h = 0;  // the drawn text's ink, as fractions from the top left
};

// A 16:9 screen `width` pixels wide: sky-to-grass gradient, a red ball, and at the bottom a
// rounded message box (dark blue with white text, or white with dark text; or no box and no
// text) holding `phrase` in the DejaVu font `font` (e.g. "DejaVuSans-Bold"). `format` is "jpg"
// (quality 75) or "png". Throws std::runtime_error when ImageMagick fails.
Screen render_screen(const std::string& phrase, int width, TextBox box, const std::string& font = "DejaVuSans-Bold",
                     const std::string& format = "jpg");

// The letters and digits of a text, upper-cased: what matching compares.
std::string letters(const std::string& text);

}  // namespace velmora::test
