#include "capture/window_choice.hpp"

#include <algorithm>

#include "capture/same_game.hpp"

namespace velmora::capture {

namespace {

// One search: the watches (taking windows as it goes) and the open windows.
class Search {
 public:
  Search(std::vector<WindowWatch>& watches, std::size_t asking, const std::vector<OpenWindow>& windows)
      : watches_(watches), asking_(asking), windows_(windows) {}

  // The watches that take what the evidence gives them: the listed ones without a window, and the
  // asking one.
  std::vector<std::size_t> deciding() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < watches_.size(); ++i)
      if (!watches_[i].window && (watches_[i].listed || i == asking_)) out.push_back(i);
    return out;
  }

  // A window just chosen from the list: the window under its id, while that shows the game, else
  // the one window of the game that no watch follows. Once it has followed a window, the evidence
  // decides, as for any watch.
  void take_chosen() {
    WindowWatch& watch = watches_[asking_];
    if (!watch.chosen || watch.listed || watch.window || watch.lost_at) return;
    for (const auto& w : windows_)
      if (w.id == watch.id && shows_game(watch, w)) {
        watch.window = w.id;
        return;
      }
    const OpenWindow* only = nullptr;
    for (const auto& w : windows_) {
      if (!shows_game(watch, w) || followed(w)) continue;
      if (only) return;
      only = &w;
    }
    if (only) watch.window = only->id;
  }

  // A window of the process that owned its window; the one under its id when there are several.
  void take_own_process(std::size_t i) {
    WindowWatch& watch = watches_[i];
    const OpenWindow* only = nullptr;
    int count = 0;
    for (const auto& w : windows_) {
      if (!shows_game(watch, w) || !own_process(watch, w)) continue;
      if (w.id == watch.id) {
        watch.window = w.id;
        return;
      }
      only = &w;
      ++count;
    }
    if (count == 1) watch.window = only->id;
  }

  // The one window of the game whose process was started with the saved command line, started
  // since the watch last saw its own window; no other watch with that command line (or with none
  // known) could be it.
  void take_same_command(std::size_t i) {
    WindowWatch& watch = watches_[i];
    const auto& digest = watch.evidence.digest;
    if (!digest || watch.window) return;
    const OpenWindow* only = nullptr;
    for (const auto& w : windows_) {
      if (!shows_game(watch, w) || !w.process || w.process->digest != *digest) continue;
      if (only) return;  // identical command lines: nothing tells them apart
      only = &w;
    }
    if (!only || !could_be(watch, *only) || !started_since(watch, *only)) return;
    const bool contested = any_other(i, [&](const WindowWatch& other) {
      return (!other.evidence.digest || other.evidence.digest == digest) && could_be(other, *only);
    });
    if (!contested) watch.window = only->id;
  }

  // The one window that could be its own, when that started since the watch last saw its own and
  // no other watch without a window could be it.
  void take_started_since(std::size_t i) {
    WindowWatch& watch = watches_[i];
    if (watch.window) return;
    const OpenWindow* only = sole_candidate(watch);
    if (!only || !started_since(watch, *only)) return;
    if (!any_other(i, [&](const WindowWatch& other) { return could_be(other, *only); })) watch.window = only->id;
  }

  // What the asking watch found.
  Choice choice() const {
    const WindowWatch& watch = watches_[asking_];
    if (watch.window) return {Found::window, *watch.window};
    int candidates = 0;
    for (const auto& w : windows_) candidates += could_be(watch, w) ? 1 : 0;
    if (candidates == 0) return {Found::none, 0};
    if (candidates > 1) return {Found::ambiguous, 0};
    const OpenWindow* only = sole_candidate(watch);
    const bool contested = any_other(asking_, [&](const WindowWatch& other) { return could_be(other, *only); });
    return {contested ? Found::ambiguous : Found::unproven, 0};
  }

 private:
  bool shows_game(const WindowWatch& watch, const OpenWindow& w) const { return same_game(watch.label, w.name); }

  bool followed(const OpenWindow& w) const {
    return std::any_of(watches_.begin(), watches_.end(),
                       [&](const WindowWatch& watch) { return watch.window == w.id; });
  }

  static bool own_process(const WindowWatch& watch, const OpenWindow& w) {
    return watch.evidence.process && w.process && w.process->identity == *watch.evidence.process;
  }

  // Whether the window is known to be another instance: it was opened before the watch's own window
  // was destroyed (while the app ran), or its process ran beside that window (it started before the
  // watch last saw it).
  static bool proven_other(const WindowWatch& watch, const OpenWindow& w) {
    if (own_process(watch, w)) return false;
    if (watch.lost_at && w.opened <= *watch.lost_at) return true;
    return w.process && watch.evidence.seen && !started_after(w.process->identity, *watch.evidence.seen);
  }

  // Whether the window began since the watch last saw its own: nothing shows it is another
  // instance, and its process started after that (or, the process unknown, it was opened after the
  // watch's own window was destroyed).
  static bool started_since(const WindowWatch& watch, const OpenWindow& w) {
    if (proven_other(watch, w)) return false;
    if (w.process) return watch.evidence.seen.has_value();
    return watch.lost_at.has_value();
  }

  // Whether the window may be the watch's own: it shows its game, no watch follows it, and
  // nothing shows it is another instance.
  bool could_be(const WindowWatch& watch, const OpenWindow& w) const {
    return shows_game(watch, w) && !followed(w) && !proven_other(watch, w);
  }

  // The window that could be the watch's own when there is exactly one.
  const OpenWindow* sole_candidate(const WindowWatch& watch) const {
    const OpenWindow* only = nullptr;
    for (const auto& w : windows_) {
      if (!could_be(watch, w)) continue;
      if (only) return nullptr;
      only = &w;
    }
    return only;
  }

  // Whether another listed watch without a window (not one that saved the same process: those
  // share its window) meets `test`.
  template <class Test>
  bool any_other(std::size_t i, Test test) const {
    const WindowWatch& watch = watches_[i];
    for (std::size_t j = 0; j < watches_.size(); ++j) {
      const WindowWatch& other = watches_[j];
      if (j == i || other.window || !other.listed) continue;
      if (watch.evidence.process && other.evidence.process == watch.evidence.process) continue;
      if (test(other)) return true;
    }
    return false;
  }

  std::vector<WindowWatch>& watches_;
  std::size_t asking_;
  const std::vector<OpenWindow>& windows_;
};

}  // namespace

Decision decide(std::vector<WindowWatch> watches, std::size_t asking, const std::vector<OpenWindow>& windows) {
  Search search(watches, asking, windows);
  search.take_chosen();
  // The strongest evidence first, for every watch, so that weaker evidence never takes a window
  // that stronger evidence gives another watch.
  const std::vector<std::size_t> deciding = search.deciding();
  for (std::size_t i : deciding) search.take_own_process(i);
  for (std::size_t i : deciding) search.take_same_command(i);
  for (std::size_t i : deciding) search.take_started_since(i);
  Choice choice = search.choice();
  return {std::move(watches), choice};
}

}  // namespace velmora::capture
