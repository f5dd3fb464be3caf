/*
 * Builds the JSON list of windows and displays on offer. target_list passes each window record
 * through listable, which turns away blank titles by way of is_blank, and pairs an id with a label
 * for those kept. No state is held between calls.
 */
#include "capture/targets.hpp"

#include <glib.h>

namespace velmora::capture {

bool is_space_at(const char* p, const char* end) {
  // GLib gives -1 for an invalid sequence and -2 for one cut off at `end`; both count as not
  // space.
  const gunichar c = g_utf8_get_char_validated(p, end - p);
  return c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) &&
         (g_unichar_isspace(c) || c == 0x0b || c == 0x85);
}

bool is_blank(std::string_view utf8) {
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  // Advances only past a character is_space_at has validated, so `p` never steps beyond `end`.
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
  // The title's presence is tested before it is dereferenced.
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
  // Labels count by position, ids carry the display's own: a first display with id 70 is
  // "display:70", labelled "Display 1 (…)".
  std::size_t n = 0;
  for (const auto& d : displays) add("display:" + std::to_string(d.id), display_label(++n, d.width, d.height));
  return list;
}

std::string window_label(const WindowName& name) {
  return window_label(name.app, name.title ? std::string_view(*name.title) : std::string_view());
}

}  // namespace velmora::capture
