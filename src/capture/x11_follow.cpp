#include "capture/x11_follow.hpp"

#include <algorithm>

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

void Follower::set_watches(std::vector<std::pair<std::uint32_t, std::string>> watches) {
  std::lock_guard lock(set_mutex_);
  new_set_ = std::move(watches);
}

Choice Follower::window_for(Session& session, std::uint32_t id, const std::string& label) {
  const Key key{id, label};
  {
    std::lock_guard lock(mutex_);
    apply_set();
    const Kept& kept = asked_for(key);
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
      const Kept& kept = asked_for(key);  // another search may have found it meanwhile
      if (kept.watch.window) return {Found::window, *kept.watch.window};
      before = snapshot(key);
    }
    Decision decision;
    try {
      // The windows as they are now, read while captures go on.
      std::vector<OpenWindow> windows;
      for (std::uint32_t window : session.client_windows()) {
        auto name = session.name(window);
        if (!name) continue;  // closed while the list was read
        const auto opened = before.opened.find(window);
        windows.push_back({window, std::move(*name), opened == before.opened.end() ? 0 : opened->second});
      }
      decision = decide(before.watches, before.asking, windows);
    } catch (...) {
      std::lock_guard lock(mutex_);
      end_search();
      throw;
    }
    std::lock_guard lock(mutex_);
    const bool taken = commit(before, decision.watches);
    end_search();
    if (taken) return decision.choice;
  }
  return {Found::none, 0};
}

bool Follower::still_follows(std::uint32_t id, const std::string& label, std::uint32_t window) {
  std::lock_guard lock(mutex_);
  apply_set();
  hear();
  auto it = watches_.find({id, label});
  return it != watches_.end() && it->second.watch.window == window;
}

Session& Follower::connection() {
  if (!session_) {
    session_ = Session::open(display_name_ ? display_name_->c_str() : nullptr);
    if (!session_) throw Error(texts::no_x_display);
    session_->hear_new_windows();
  }
  return *session_;
}

void Follower::apply_set() {
  std::optional<std::vector<Key>> set;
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
  for (const Key& key : *set) {
    if (key.second.empty()) continue;
    auto [it, added] = watches_.try_emplace(key);
    if (added) {
      it->second.watch.id = key.first;
      it->second.watch.label = key.second;
    }
    it->second.watch.listed = true;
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
      continue;
    }
    opened_.erase(event.window);
    if (searching_since_) destroyed_while_searching_.insert(event.window);
    for (auto& [key, kept] : watches_) {
      if (kept.watch.window != event.window) continue;
      kept.watch.window.reset();
      kept.watch.lost_at = heard_;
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

Follower::Kept& Follower::asked_for(const Key& key) {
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
    it->second.watch.id = key.first;
    it->second.watch.label = key.second;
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

bool Follower::commit(const Snapshot& before, const std::vector<WindowWatch>& decided) {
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
    const bool listed = it->second.watch.listed;
    it->second.watch = decided[i];
    it->second.watch.listed = listed;
  }
  return true;
}

void Follower::end_search() {
  searching_since_.reset();
  destroyed_while_searching_.clear();
}

}  // namespace velmora::capture::x11
