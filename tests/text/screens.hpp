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
  int width = 0, height = 0;          // the picture's size in pixels
};

// A 16:9 screen `width` pixels wide: sky-to-grass gradient, a red ball, and at the bottom a
// rounded message box (dark blue with white text, or white with dark text; or no box and no
// text) holding `phrase` in the DejaVu font `font` (e.g. "DejaVuSans-Bold"). `format` is "jpg"
// (quality 75) or "png". Throws std::runtime_error when ImageMagick fails.
Screen render_screen(const std::string& phrase, int width, TextBox box, const std::string& font = "DejaVuSans-Bold",
                     const std::string& format = "jpg");

// A picture that is mostly text: a crop of a game's text box or name plate, or a frame with a
// name shown large.
struct TextPicture {
  std::string phrase;
  int width = 320, height = 0;  // a height of 0: as high as the text, like ImageMagick's label:
  int points = 28;
  std::string font = "DejaVuSans";
  std::string paper = "white";  // a colour, or "sky" for the game screens' sky-to-grass gradient
  std::string ink = "black";
  std::string frame;  // colour of a 2-pixel rounded frame along the edges; empty for none
  std::string gravity = "center";
  int inset = 0;  // the text's distance from the side `gravity` puts it against
  int trim = -1;  // 0 or more: the picture cut to the text's ink with this many pixels of paper round it
};

// Draws `picture` as a JPEG (quality 75). The Screen's box is the text's ink.
Screen render_text(const TextPicture& picture);

// The letters and digits of a text, upper-cased: what matching compares.
std::string letters(const std::string& text);

}  // namespace velmora::test
