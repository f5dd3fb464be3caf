#include "capture/same_game.hpp"

#include <glib.h>

#include <algorithm>
#include <iterator>

namespace velmora::capture {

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

bool digit(char c) { return c >= '0' && c <= '9'; }
bool letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Words in a title's closing brackets that tell the emulator's state, not the game.
constexpr std::string_view kStateWords[] = {"paused",  "running", "stopped", "muted",     "turbo", "fast",
                                            "forward", "frozen",  "loading", "recording", "idle"};

// Whether the text holds a digit or one of the state words.
bool holds_state(std::string_view text) {
  if (std::any_of(text.begin(), text.end(), digit)) return true;
  for (std::size_t i = 0; i < text.size();) {
    if (!letter(text[i])) {
      ++i;
      continue;
    }
    std::string word;
    for (; i < text.size() && letter(text[i]); ++i) word += lower(text[i]);
    if (std::find(std::begin(kStateWords), std::end(kStateWords), word) != std::end(kStateWords)) return true;
  }
  return false;
}

// Where the bracketed part the text ends with begins; nothing when it ends with none.
std::optional<std::size_t> closing_brackets(std::string_view text) {
  if (text.empty() || (text.back() != ')' && text.back() != ']')) return std::nullopt;
  int depth = 0;
  for (std::size_t i = text.size(); i-- > 0;) {
    const char c = text[i];
    if (c == ')' || c == ']') ++depth;
    if ((c == '(' || c == '[') && --depth == 0) return i;
  }
  return std::nullopt;  // no opening bracket
}

// The text without the bracketed parts it ends with that hold a number or a state ("(59.7 fps)",
// "[Paused]"); a part such as "(USA)" stays.
std::string_view without_closing_states(std::string_view text) {
  for (;;) {
    const auto at = closing_brackets(text);
    if (!at || !holds_state(text.substr(*at))) return text;
    text = text.substr(0, *at);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  }
}

// The units of the numbers that change while a game runs.
constexpr std::string_view kUnits[] = {"fps", "vps", "ms", "%", "x"};

// The length of the unit that `text` starts with, followed by no letter or digit; 0 for none.
std::size_t unit_at(std::string_view text) {
  for (std::string_view unit : kUnits) {
    if (text.size() < unit.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < unit.size() && same; ++i) same = lower(text[i]) == unit[i];
    const bool ends = text.size() == unit.size() || (!letter(text[unit.size()]) && !digit(text[unit.size()]));
    if (same && ends) return unit.size();
  }
  return 0;
}

// The text without the numbers that change while a game runs: those with a unit ("60 fps",
// "100%", "2x") and those with a decimal point or a colon ("59.7", "0.9.13", "12:34"). Other
// numbers are part of the game's name ("Black 2").
std::string without_running_numbers(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (!digit(text[i])) {
      out += text[i++];
      continue;
    }
    std::size_t end = i;
    bool separated = false;
    while (end < text.size() && digit(text[end])) {
      ++end;
      if (end + 1 < text.size() && (text[end] == '.' || text[end] == ',' || text[end] == ':') && digit(text[end + 1])) {
        separated = true;
        ++end;
      }
    }
    std::size_t after = end;
    while (after < text.size() && text[after] == ' ') ++after;
    if (const std::size_t unit = unit_at(text.substr(after))) {
      i = after + unit;
    } else {
      if (!separated) out.append(text.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

}  // namespace

std::string game_key(std::string_view title) {
  const std::string collapsed = collapse_spaces(title);
  return collapse_spaces(without_running_numbers(without_closing_states(collapsed)));
}

bool same_game(std::string_view label, const WindowName& window) {
  const std::string_view title = window.title ? std::string_view(*window.title) : std::string_view();
  if (window.app.empty()) return game_key(label) == game_key(title);
  const std::string prefix = window.app + " \u2014 ";
  return label.starts_with(prefix) && game_key(label.substr(prefix.size())) == game_key(title);
}

}  // namespace velmora::capture
