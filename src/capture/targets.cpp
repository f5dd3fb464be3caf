#include "capture/targets.hpp"

#include <glib.h>

namespace velmora::capture {

namespace {

// Whether the UTF-8 text at `p` starts with a Unicode white space character.
bool is_space_at(const char* p, const char* end) {
  const gunichar c = g_utf8_get_char_validated(p, end - p);
  return c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) && (g_unichar_isspace(c) || c == 0x85);
}

}  // namespace

bool is_blank(std::string_view utf8) {
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  for (; p < end; p = g_utf8_next_char(p))
    if (!is_space_at(p, end)) return false;
  return true;
}

std::string window_label(std::string_view app, std::string_view title) {
  if (app.empty()) return std::string(title);
  std::string label(app);
  label += " \u2014 ";
  label += title;
  return label;
}

std::string window_label(const WindowInfo& window) {
  return window_label(window.app, window.title ? std::string_view(*window.title) : std::string_view());
}

std::string display_label(std::size_t n, std::uint32_t width, std::uint32_t height) {
  return "Display " + std::to_string(n) + " (" + std::to_string(width) + " \u00d7 " + std::to_string(height) + ")";
}

bool listable(const WindowInfo& window) {
  return window.normal_layer && window.on_screen && window.title && !is_blank(*window.title) &&
         window.app != kOwnAppName && !window.own;
}

core::Json target_list(const std::vector<WindowInfo>& windows, const std::vector<DisplayInfo>& displays) {
  core::Json list = core::Json::array();
  auto add = [&list](std::string id, std::string label) {
    core::Json target = core::Json::object();
    target["id"] = std::move(id);
    target["label"] = std::move(label);
    list.push_back(std::move(target));
  };
  for (const auto& w : windows)
    if (listable(w)) add("window:" + std::to_string(w.id), window_label(w));
  std::size_t n = 0;
  for (const auto& d : displays) add("display:" + std::to_string(d.id), display_label(++n, d.width, d.height));
  return list;
}

std::string window_label(const WindowName& name) {
  return window_label(name.app, name.title ? std::string_view(*name.title) : std::string_view());
}

namespace {

// The text with its runs of Unicode white space made one space, none at either end.
std::string collapse_spaces(std::string_view utf8) {
  std::string out;
  bool space = false;
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    const char* next = g_utf8_find_next_char(p, end);
    if (!next) next = end;
    if (is_space_at(p, end)) {
      space = !out.empty();
    } else {
      if (space) out += ' ';
      space = false;
      out.append(p, next);
    }
    p = next;
  }
  return out;
}

// The text without the bracketed part it ends with, if it ends with one.
std::string_view without_closing_brackets(std::string_view text) {
  if (text.empty() || (text.back() != ')' && text.back() != ']')) return text;
  int depth = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    const char c = text[i];
    if (c == ')' || c == ']') ++depth;
    if ((c == '(' || c == '[') && --depth == 0) return text.substr(0, i);
  }
  return text;  // no opening bracket: nothing to set aside
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// The text without its numbers: runs of digits, with the points, commas and colons between them.
std::string without_numbers(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (!digit(text[i])) {
      out += text[i++];
      continue;
    }
    while (i < text.size() && (digit(text[i]) || ((text[i] == '.' || text[i] == ',' || text[i] == ':') &&
                                                  i + 1 < text.size() && digit(text[i + 1]))))
      ++i;
  }
  return out;
}

}  // namespace

std::string game_key(std::string_view title) {
  const std::string trimmed = collapse_spaces(title);
  return collapse_spaces(without_numbers(without_closing_brackets(trimmed)));
}

bool same_game(std::string_view label, const WindowName& window) {
  const std::string_view title = window.title ? std::string_view(*window.title) : std::string_view();
  if (window.app.empty()) return game_key(label) == game_key(title);
  const std::string prefix = window.app + " \u2014 ";
  return label.starts_with(prefix) && game_key(label.substr(prefix.size())) == game_key(title);
}

}  // namespace velmora::capture
