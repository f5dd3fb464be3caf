// Which windows and displays are offered, how they are labelled and how a window is found
// again. Pure: the X11 part fills the records.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The application's own name: its windows are never offered.
inline constexpr std::string_view kOwnAppName = "Velmora";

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

// Whether a saved label ("{app} — {title}") names `app` as its window's owning application.
bool label_names_app(std::string_view label, std::string_view app);

// The window a watch takes when no live window is known for it: `ids` is the window list, `id`
// the watch's window id, `label` its saved label. Without a saved label (none or ""), the window
// `id` when it is listed. With one: the window `id` when it carries the label; else the first
// window that carries it; else, on the first look since the app started (`first_look`), the
// window `id` when its owning application is the one the label names (the game kept running
// while its title changed). Nothing when none of these holds. `name_of` gives nothing for a
// window that has gone.
std::optional<std::uint32_t> find_window(const std::vector<std::uint32_t>& ids, std::uint32_t id,
                                         const std::optional<std::string>& label, bool first_look,
                                         const std::function<std::optional<WindowName>(std::uint32_t)>& name_of);

}  // namespace velmora::capture
