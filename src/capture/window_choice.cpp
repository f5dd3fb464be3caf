#include "capture/window_choice.hpp"

#include <algorithm>

namespace velmora::capture {

namespace {

bool follows(const WindowWatch& watch, std::uint32_t window) { return watch.window == window; }

// Whether `watch`, which follows no window, may take `window`: it shows the watch's game, no
// watch follows it, and it was opened after the watch's own window was destroyed (when it had
// one).
bool could_take(const std::vector<WindowWatch>& watches, const WindowWatch& watch, const OpenWindow& window) {
  if (!same_game(watch.label, window.name)) return false;
  if (std::any_of(watches.begin(), watches.end(), [&](const WindowWatch& w) { return follows(w, window.id); }))
    return false;
  return !watch.lost_at || window.opened > *watch.lost_at;
}

// The choice of a watch that had its first look and follows no window.
Choice choose(const std::vector<WindowWatch>& watches, const WindowWatch& watch,
              const std::vector<OpenWindow>& windows) {
  for (const auto& window : windows) {
    const bool shared = std::any_of(watches.begin(), watches.end(),
                                    [&](const WindowWatch& w) { return w.id == watch.id && follows(w, window.id); });
    if (shared && same_game(watch.label, window.name)) return {Found::window, window.id};
  }
  const OpenWindow* only = nullptr;
  for (const auto& window : windows) {
    if (!could_take(watches, watch, window)) continue;
    if (only) return {Found::ambiguous, 0};
    only = &window;
  }
  if (!only) return {Found::none, 0};
  const bool contested = std::any_of(watches.begin(), watches.end(), [&](const WindowWatch& other) {
    return other.listed && other.id != watch.id && !other.window && could_take(watches, other, *only);
  });
  if (contested) return {Found::ambiguous, 0};
  return {Found::window, only->id};
}

}  // namespace

std::optional<std::uint32_t> first_look(const WindowWatch& watch, const std::vector<OpenWindow>& windows) {
  auto at_id = std::find_if(windows.begin(), windows.end(), [&](const OpenWindow& w) { return w.id == watch.id; });
  if (at_id == windows.end() || !same_game(watch.label, at_id->name)) return std::nullopt;
  return watch.id;
}

Decision decide(std::vector<WindowWatch> watches, std::size_t asking, const std::vector<OpenWindow>& windows) {
  for (std::size_t i = 0; i < watches.size(); ++i) {
    WindowWatch& watch = watches[i];
    if (watch.looked || watch.window || !(watch.listed || i == asking)) continue;
    watch.looked = true;
    watch.window = first_look(watch, windows);
  }
  WindowWatch& watch = watches[asking];
  const Choice choice = watch.window ? Choice{Found::window, *watch.window} : choose(watches, watch, windows);
  if (choice.found == Found::window) watch.window = choice.window;
  return {std::move(watches), choice};
}

}  // namespace velmora::capture
