/*
 * Turns recognised words into the lines the page receives. A line's words are first split at wide
 * gaps, then each piece is merged into one text, box and mean confidence, which the other
 * make_line overload checks and scales to fractions. The results become a JSON array in the order
 * given. Nothing here keeps state between calls.
 */
#include "text/lines.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "core/handles.hpp"

namespace velmora::text {

namespace {

// The confidence is a 32-bit value; written as its shortest decimal (0.88, not
// 0.8799999952316284) like any other 32-bit number the page receives.
double shortest(float value) {
  char buffer[32];
  // One byte is held back for the terminator, which to_chars doesn't write and strtod needs.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
  if (ec != std::errc()) return value;
  *end = '\0';
  return std::strtod(buffer, nullptr);
}

std::string valid_utf8(const std::string& s) {
  const core::GFreePtr<> valid(g_utf8_make_valid(s.data(), static_cast<gssize>(s.size())));
  return valid.get();
}

}  // namespace

std::optional<TextLine> make_line(std::string text, PixelBox box, int width, int height, float confidence) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (text.find_first_not_of(" \t\n\r\f\v") == std::string::npos) return std::nullopt;
  if (width <= 0 || height <= 0) return std::nullopt;
  // Dividing is safe only after the size check above; the clamp turns an inverted box's negative
  // width or height into 0.
  auto fraction = [](int v, int of) { return std::clamp(static_cast<double>(v) / of, 0.0, 1.0); };
  TextLine line;
  line.text = valid_utf8(text);
  line.x = fraction(box.left, width);
  line.y = fraction(box.top, height);
  line.w = fraction(box.right - box.left, width);
  line.h = fraction(box.bottom - box.top, height);
  line.confidence = std::clamp(confidence / 100.0f, 0.0f, 1.0f);
  return line;
}

std::vector<std::vector<Word>> split_at_gaps(const std::vector<Word>& words, double gap_factor) {
  std::vector<std::vector<Word>> pieces;
  if (words.empty()) return pieces;
  int top = words.front().box.top, bottom = words.front().box.bottom;
  for (const auto& w : words) {
    top = std::min(top, w.box.top);
    bottom = std::max(bottom, w.box.bottom);
  }
  // Height spans the whole line, so one short word doesn't lower the limit: at 20 pixels and
  // factor 1.5, a gap of 30 stays joined and 31 splits.
  const double widest_gap = gap_factor * std::max(1, bottom - top);
  pieces.push_back({words.front()});
  for (std::size_t i = 1; i < words.size(); ++i) {
    // Relies on words running left to right; overlapping boxes give a negative gap.
    const int gap = words[i].box.left - words[i - 1].box.right;
    if (gap > widest_gap) pieces.emplace_back();
    pieces.back().push_back(words[i]);
  }
  return pieces;
}

std::optional<TextLine> make_line(const std::vector<Word>& words, int width, int height) {
  if (words.empty()) return std::nullopt;
  std::string text;
  // Starts from a real box, because minimums taken against a zeroed one would pin left and top to
  // 0.
  PixelBox box = words.front().box;
  float confidence = 0;
  for (const auto& w : words) {
    if (!text.empty()) text += ' ';
    text += w.text;
    box.left = std::min(box.left, w.box.left);
    box.top = std::min(box.top, w.box.top);
    box.right = std::max(box.right, w.box.right);
    box.bottom = std::max(box.bottom, w.box.bottom);
    confidence += w.confidence;
  }
  // Confidences of 90 and 80 average to 85 here and leave the other overload as 0.85.
  return make_line(std::move(text), box, width, height, confidence / static_cast<float>(words.size()));
}

core::Json to_json(const std::vector<TextLine>& lines) {
  core::Json out = core::Json::array();
  for (const auto& l : lines) {
    core::Json j = core::Json::object();
    j["text"] = l.text;
    j["x"] = l.x;
    j["y"] = l.y;
    j["w"] = l.w;
    j["h"] = l.h;
    j["confidence"] = shortest(l.confidence);
    out.push_back(std::move(j));
  }
  return out;
}

}  // namespace velmora::text
