// Which windows and displays are offered and how they are labelled (the rule that finds a window
// again is same_game.hpp's). Pure: the X11 part fills the records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/instance.hpp"
#include "core/reply.hpp"

namespace velmora::capture {

// What the window list tells of one window.
struct WindowInfo {
  std::uint32_t id = 0;
  std::optional<std::string> title;  // UTF-8; none when the window has no name
  std::string app;                   // the owning application's name (WM_CLASS class), may be empty
  bool normal_layer = false;         // an ordinary window: not override-redirect, not a dock, desktop, menu, ...
  bool on_screen = false;            // viewable and not hidden (minimised)
  bool own = false;                  // belongs to this process
};

struct DisplayInfo {
  std::uint32_t id = 0;
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

// A window or display that can be watched, as the page gets it.
struct Target {
  std::string id;  // "window:<n>" or "display:<n>"
  std::string label;
};

// What a watch takes now: the target, and for a window followed, the evidence of its instance and
// whether the console should save that evidence with its watch.
struct TargetNow {
  Target target;
  std::optional<Evidence> evidence;
  bool save = false;
};

// The application's own name: its windows are never offered.
inline constexpr std::string_view kOwnAppName = "Velmora";

// Whether the UTF-8 text at `p` starts with a Unicode white space character.
bool is_space_at(const char* p, const char* end);
// True when the text is empty or holds only Unicode white space.
bool is_blank(std::string_view utf8);

// "{app} — {title}", or the title alone when there is no application name.
std::string window_label(std::string_view app, std::string_view title);
std::string window_label(const WindowInfo& window);
// "Display {n} ({width} × {height})".
std::string display_label(std::size_t n, std::uint32_t width, std::uint32_t height);

// Whether a window is offered: ordinary, on screen, titled with more than white space, and
// not one of the application's own.
bool listable(const WindowInfo& window);

// The CaptureTarget list: kept windows in order, then every display numbered from 1.
core::Json target_list(const std::vector<WindowInfo>& windows, const std::vector<DisplayInfo>& displays);

// A window's name as a label is made of it: its owning application's name (may be empty) and its
// title (none when the window has no name).
struct WindowName {
  std::string app;
  std::optional<std::string> title;
};
std::string window_label(const WindowName& name);

}  // namespace velmora::capture
