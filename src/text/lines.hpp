// One recognised line as the command answers it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/reply.hpp"

namespace velmora::text {

struct TextLine {
  std::string text;
  double x = 0, y = 0, w = 0, h = 0;  // fractions of the picture, origin top left
  float confidence = 0;               // 0…1
};

// A line box in pixels of the picture that was read, top left origin, right and bottom
// exclusive.
struct PixelBox {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The line as answered: the text without the line break the recogniser ends it with, the box
// as fractions of `width` × `height`, the confidence (0…100) as 0…1. Nothing for a line that
// holds only white space.
std::optional<TextLine> make_line(std::string text, PixelBox box, int width, int height, float confidence);

// One recognised word of a line, in pixels, with its confidence (0…100).
struct Word {
  std::string text;
  PixelBox box;
  float confidence = 0;
};

// Splits one recognised line where a gap between two words is wider than `gap_factor` times the
// line's height. The recogniser joins text that stands apart on the screen (a name box's name
// and level, two columns) into one line; the page reads such pieces as lines of their own.
std::vector<std::vector<Word>> split_at_gaps(const std::vector<Word>& words, double gap_factor = 1.5);

// The words of one piece as one line: their texts joined by a space, the box around them, the
// mean confidence.
std::optional<TextLine> make_line(const std::vector<Word>& words, int width, int height);

core::Json to_json(const std::vector<TextLine>& lines);

}  // namespace velmora::text
