#include "capture/x11_follow.hpp"

#include <algorithm>

#include "capture/process.hpp"
#include "capture/same_game.hpp"
#include "capture/x11.hpp"

namespace velmora::capture::x11 {

namespace {

// Watches kept at most; past this many, the one asked for least recently that is not one of the
// app's is forgotten.
constexpr std::size_t kWatchesKept = 64;
// How long a watch that is not one of the app's is kept after it was last asked for.
constexpr auto kUnasked = std::chrono::seconds(10);
// Windows whose making is remembered at most; past this many the oldest are forgotten (their
// windows then count as opened before any watch lost its own).
constexpr std::size_t kOpenedKept = 4096;
// Searches tried at one lookup when what they decided from changes meanwhile.
constexpr int kTries = 3;

// What a watch's evidence claims: that it has evidence at all, and the process it names.
using Claim = std::optional<std::optional<Identity>>;
Claim claim_of(const std::optional<Evidence>& evidence) {
  if (!evidence) return std::nullopt;
  return evidence->process;
}

}  // namespace

Follower::Follower(std::optional<std::string> display_name) : display_name_(std::move(display_name)) {}

std::unique_ptr<Follower> Follower::open(const char* display_name) {
  auto follower = std::make_unique<Follower>(display_name ? std::optional<std::string>(display_name) : std::nullopt);
  try {
    std::lock_guard lock(follower->mutex_);
    follower->connection();
  } catch (const Error&) {
    return nullptr;
  }
  return follower;
}

void Follower::set_watches(std::vector<ListedWatch> watches) {
  std::lock_guard lock(set_mutex_);
  new_set_ = std::move(watches);
}

Follower::Key Follower::key_of(const Asked& asked) {
  if (asked.watch) return "watch:" + *asked.watch;
  return "window:" + std::to_string(asked.id) + "\n" + asked.label;
}

Choice Follower::window_for(Session& session, const Asked& asked) {
  const Key key = key_of(asked);
  {
    std::lock_guard lock(mutex_);
    apply_set();
    const Kept& kept = asked_for(asked);
    if (kept.watch.window) return {Found::window, *kept.watch.window};
  }
  std::lock_guard one_search(search_);
  for (int tried = 0; tried < kTries; ++tried) {
    Snapshot before;
    {
      std::lock_guard lock(mutex_);
      connection();
      apply_set();
      hear();
      const Kept& kept = asked_for(asked);  // another search may have found it meanwhile
      if (kept.watch.window) return {Found::window, *kept.watch.window};
      before = snapshot(key);
    }
    Decision decision;
    std::vector<OpenWindow> windows;
    try {
      // The windows as they are now, read while captures go on.
      windows = open_windows(session, before);
      decision = decide(before.watches, before.asking, windows);
    } catch (...) {
      std::lock_guard lock(mutex_);
      end_search();
      throw;
    }
    std::lock_guard lock(mutex_);
    const bool taken = commit(before, decision.watches, windows);
    end_search();
    if (taken) return decision.choice;
  }
  return {Found::none, 0};
}

bool Follower::still_follows(const Asked& asked, std::uint32_t window) {
  std::lock_guard lock(mutex_);
  apply_set();
  hear();
  auto it = watches_.find(key_of(asked));
  if (it == watches_.end() || it->second.watch.window != window) return false;
  it->second.watch.evidence.seen = now_moment();  // the last moment its window is known to live
  return true;
}

std::optional<Follower::Followed> Follower::followed(Session& session, const Asked& asked) {
  const Choice choice = window_for(session, asked);
  if (choice.found != Found::window) return std::nullopt;
  const auto pid = session.owner_pid(choice.window);
  const Evidence now = evidence_of(pid ? read_process(*pid) : std::nullopt, now_moment());
  std::lock_guard lock(mutex_);
  hear();
  auto it = watches_.find(key_of(asked));
  if (it == watches_.end() || it->second.watch.window != choice.window) return std::nullopt;  // gone meanwhile
  const Kept& kept = it->second;
  return Followed{choice.window, now, kept.watch.listed && save_due(kept.saved, now, newest_window_)};
}

Follower::Watchers Follower::watchers_of(std::uint32_t window, const WindowName& name) {
  std::lock_guard lock(mutex_);
  apply_set();
  hear();
  Watchers out;
  for (const auto& [key, kept] : watches_) {
    if (!kept.watch.listed) continue;
    const std::string console = key.substr(std::string("watch:").size());
    if (kept.watch.window == window) out.following.push_back(console);
    if (same_game(kept.watch.label, name)) out.same_game.push_back(console);
  }
  return out;
}

Session& Follower::connection() {
  if (!session_) {
    session_ = Session::open(display_name_ ? display_name_->c_str() : nullptr);
    if (!session_) throw Error(texts::no_x_display);
    session_->hear_new_windows();
  }
  return *session_;
}

void Follower::let_go(WindowWatch& watch) {
  if (watch.window) ++version_;
  watch.window.reset();
  watch.lost_at.reset();
}

void Follower::take_chosen_window(WindowWatch& watch, const std::optional<std::optional<Identity>>& claimed) {
  // The window the hunter has just chosen for it, saved with the evidence of that very window: the
  // same window object, for as long as it lives.
  const auto chosen = watches_.find(key_of(Asked{std::nullopt, watch.id, watch.label}));
  if (chosen == watches_.end() || !chosen->second.watch.window) return;
  const WindowWatch& found = chosen->second.watch;
  if (claimed != Claim(found.evidence.process)) return;
  watch.window = found.window;
  watch.evidence.process = found.evidence.process;
  watch.evidence.digest = found.evidence.digest;
}

void Follower::apply_set() {
  std::optional<std::vector<ListedWatch>> set;
  {
    std::lock_guard lock(set_mutex_);
    set.swap(new_set_);
  }
  if (!set) return;
  // A watch the app no longer has is kept for a while, in case it is still asked for.
  const auto now = std::chrono::steady_clock::now();
  for (auto& [key, kept] : watches_) {
    if (!kept.watch.listed) continue;
    kept.watch.listed = false;
    kept.asked = now;
  }
  for (ListedWatch& listed : *set) {
    if (listed.label.empty()) continue;
    auto [it, added] = watches_.try_emplace(key_of(Asked{listed.watch, listed.id, listed.label}));
    Kept& kept = it->second;
    WindowWatch& watch = kept.watch;
    // Another window saved, or evidence that names another instance than the one followed (the
    // window was given to another console, or chosen anew): the watch starts again from it.
    const bool same_window = !added && watch.id == listed.id && watch.label == listed.label;
    const Claim following = watch.window ? Claim(watch.evidence.process) : Claim(std::nullopt);
    const Claim claimed = claim_of(listed.evidence);
    if (!same_window || (claimed != claim_of(kept.saved) && (!watch.window || claimed != following))) {
      let_go(watch);
      watch.id = listed.id;
      watch.label = listed.label;
      watch.evidence = listed.evidence.value_or(Evidence{});
      take_chosen_window(watch, claimed);
    }
    kept.saved = std::move(listed.evidence);
    watch.listed = true;
  }
  ++version_;
}

void Follower::hear() {
  if (!session_) return;
  const auto events = session_->take_window_events();
  for (const auto& event : events) {
    ++heard_;
    if (event.created) {
      opened_[event.window] = heard_;
      if (!event.override_redirect) newest_window_ = now_moment();
      continue;
    }
    opened_.erase(event.window);
    if (searching_since_) destroyed_while_searching_.insert(event.window);
    for (auto& [key, kept] : watches_) {
      if (kept.watch.window != event.window) continue;
      kept.watch.window.reset();
      kept.watch.lost_at = heard_;  // its evidence keeps when it last saw the window alive
      ++version_;
    }
  }

  const auto now = std::chrono::steady_clock::now();
  const auto forgotten = std::erase_if(watches_, [&](const auto& entry) {
    const auto& [key, kept] = entry;
    const bool unasked = !kept.watch.listed && now - kept.asked > kUnasked;
    if (unasked && kept.watch.window) ++version_;  // its window is free for others
    return unasked;
  });
  if (events.empty() && forgotten == 0) return;
  // When each window was made matters only for a search running, and for watches that lost their
  // window (to windows made after that).
  std::optional<std::uint64_t> needed = searching_since_;
  for (const auto& [key, kept] : watches_)
    if (!kept.watch.window && kept.watch.lost_at)
      needed = std::min(needed.value_or(*kept.watch.lost_at), *kept.watch.lost_at);
  if (!needed)
    opened_.clear();
  else
    std::erase_if(opened_, [&](const auto& entry) { return entry.second <= *needed; });
  while (opened_.size() > kOpenedKept) {
    opened_.erase(std::min_element(opened_.begin(), opened_.end(),
                                   [](const auto& a, const auto& b) { return a.second < b.second; }));
  }
}

Follower::Kept& Follower::asked_for(const Asked& asked) {
  const Key key = key_of(asked);
  auto it = watches_.find(key);
  if (it == watches_.end()) {
    if (watches_.size() >= kWatchesKept) {
      auto oldest = watches_.end();
      for (auto at = watches_.begin(); at != watches_.end(); ++at)
        if (!at->second.watch.listed && (oldest == watches_.end() || at->second.asked < oldest->second.asked))
          oldest = at;
      if (oldest != watches_.end()) {
        if (oldest->second.watch.window) ++version_;
        watches_.erase(oldest);
      }
    }
    it = watches_.try_emplace(key).first;
    it->second.watch.id = asked.id;
    it->second.watch.label = asked.label;
    it->second.watch.chosen = !asked.watch;
  } else if (!it->second.watch.listed && (it->second.watch.id != asked.id || it->second.watch.label != asked.label)) {
    // A console's watch asked for before the app named it, now for another window.
    WindowWatch& watch = it->second.watch;
    let_go(watch);
    watch.id = asked.id;
    watch.label = asked.label;
    watch.evidence = {};
  }
  it->second.asked = std::chrono::steady_clock::now();
  return it->second;
}

Follower::Snapshot Follower::snapshot(const Key& key) {
  Snapshot s;
  for (const auto& [k, kept] : watches_) {
    if (k == key) s.asking = s.keys.size();
    s.keys.push_back(k);
    s.watches.push_back(kept.watch);
  }
  s.opened = opened_;
  s.version = version_;
  s.since = heard_;
  searching_since_ = heard_;
  destroyed_while_searching_.clear();
  return s;
}

std::vector<OpenWindow> Follower::open_windows(Session& session, const Snapshot& before) {
  std::vector<OpenWindow> windows;
  for (std::uint32_t window : session.client_windows()) {
    auto name = session.name(window);
    if (!name) continue;  // closed while the list was read
    const auto opened = before.opened.find(window);
    OpenWindow open{window, std::move(*name), opened == before.opened.end() ? 0 : opened->second, std::nullopt};
    // Which process owns it matters only for a window of a game some watch without one could take.
    const bool wanted = std::any_of(before.watches.begin(), before.watches.end(),
                                    [&](const WindowWatch& w) { return !w.window && same_game(w.label, open.name); });
    if (wanted) {
      if (const auto pid = session.owner_pid(window)) open.process = read_process(*pid);
    }
    windows.push_back(std::move(open));
  }
  return windows;
}

bool Follower::commit(const Snapshot& before, const std::vector<WindowWatch>& decided,
                      const std::vector<OpenWindow>& windows) {
  hear();
  if (version_ != before.version) return false;
  std::vector<std::uint32_t> taken;
  for (std::size_t i = 0; i < decided.size(); ++i) {
    const auto& window = decided[i].window;
    if (!window || window == before.watches[i].window) continue;
    // Followed before it is taken, so that no destruction of it can go unheard.
    if (!session_->follow(*window)) return false;
    taken.push_back(*window);
  }
  hear();
  if (version_ != before.version) return false;
  for (std::uint32_t window : taken) {
    // Destroyed since the search began, or its id now names a window made since.
    const auto opened = opened_.find(window);
    if (destroyed_while_searching_.contains(window) || (opened != opened_.end() && opened->second > before.since))
      return false;
  }
  for (std::size_t i = 0; i < decided.size(); ++i) {
    auto it = watches_.find(before.keys[i]);
    if (it == watches_.end()) continue;  // forgotten meanwhile, with no window
    WindowWatch& watch = it->second.watch;
    const bool listed = watch.listed;
    watch = decided[i];
    watch.listed = listed;
    if (!watch.window || watch.window == before.watches[i].window) continue;
    // What it knows of its instance now: the process of the window it took.
    const auto open =
        std::find_if(windows.begin(), windows.end(), [&](const OpenWindow& w) { return w.id == *watch.window; });
    const bool known = open != windows.end() && open->process;
    watch.evidence.process = known ? std::optional(open->process->identity) : std::nullopt;
    watch.evidence.digest = known ? std::optional(open->process->digest) : std::nullopt;
    watch.evidence.seen = now_moment();
  }
  return true;
}

void Follower::end_search() {
  searching_since_.reset();
  destroyed_while_searching_.clear();
}

}  // namespace velmora::capture::x11
