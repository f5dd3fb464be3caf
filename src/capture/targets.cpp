#include "capture/targets.hpp"

#include <glib.h>

#include <algorithm>

namespace velmora::capture {

bool is_blank(std::string_view utf8) {
  const char* p = utf8.data();
  const char* end = p + utf8.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    if (!g_unichar_isspace(c) && c != 0x85) return false;
    p = g_utf8_next_char(p);
  }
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

bool label_names_app(std::string_view label, std::string_view app) {
  return !app.empty() && label.starts_with(app) && label.substr(app.size()).starts_with(" \u2014 ");
}

std::optional<std::uint32_t> find_window(const std::vector<std::uint32_t>& ids, std::uint32_t id,
                                         const std::optional<std::string>& label, bool first_look,
                                         const std::function<std::optional<WindowName>(std::uint32_t)>& name_of) {
  const bool listed = std::find(ids.begin(), ids.end(), id) != ids.end();
  if (!label || label->empty()) return listed ? std::optional(id) : std::nullopt;
  const std::optional<WindowName> at_id = listed ? name_of(id) : std::nullopt;
  if (at_id && window_label(*at_id) == *label) return id;
  for (std::uint32_t candidate : ids) {
    if (candidate == id) continue;  // asked above
    auto name = name_of(candidate);
    if (name && window_label(*name) == *label) return candidate;
  }
  if (first_look && at_id && label_names_app(*label, at_id->app)) return id;
  return std::nullopt;
}

}  // namespace velmora::capture
