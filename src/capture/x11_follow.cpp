#include "capture/x11_follow.hpp"

#include <algorithm>

namespace velmora::capture::x11 {

namespace {

// Watches kept; past this many the one used least recently is forgotten.
constexpr std::size_t kWatchesKept = 64;
// Windows tried at one lookup, when the one found closes or changes while it is taken on.
constexpr int kTries = 3;

bool among(const std::vector<std::uint32_t>& windows, std::uint32_t window) {
  return std::find(windows.begin(), windows.end(), window) != windows.end();
}

}  // namespace

std::unique_ptr<Follower> Follower::open(const char* display_name) {
  auto session = Session::open(display_name);
  if (!session) return nullptr;
  return std::make_unique<Follower>(std::move(session));
}

Follower::Follower(std::unique_ptr<Session> session) : session_(std::move(session)) {}

std::optional<std::uint32_t> Follower::window_for(std::uint32_t id, const std::string& label) {
  std::lock_guard lock(mutex_);
  const Key key{id, label};
  auto it = watches_.find(key);
  if (it != watches_.end()) {
    it->second.used = ++uses_;
    if (it->second.window) return it->second.window;
  }
  auto window = look_up(id, label, it == watches_.end());
  if (window) remember(key).window = window;
  return window;
}

bool Follower::still_follows(std::uint32_t id, const std::string& label, std::uint32_t window) {
  std::lock_guard lock(mutex_);
  hear_destroyed();
  auto it = watches_.find({id, label});
  return it != watches_.end() && it->second.window == window;
}

std::optional<std::uint32_t> Follower::look_up(std::uint32_t id, const std::string& label, bool first_look) {
  // What was destroyed before the list is read is heard first, so that no destruction heard
  // later can be one of a window that had the same id before.
  hear_destroyed();
  std::vector<std::uint32_t> ids = session_->client_windows();
  auto name_of = [this](std::uint32_t w) { return session_->name(w); };
  for (int tried = 0; tried < kTries; ++tried) {
    const auto window = find_window(ids, id, label, first_look, name_of);
    if (!window) return std::nullopt;
    // Followed first, then its name read again: a change or a close in between is not missed.
    bool taken = session_->follow(*window) && find_window({*window}, id, label, first_look, name_of) == window;
    if (taken) taken = !among(hear_destroyed(), *window);
    if (taken) return window;
    std::erase(ids, *window);
  }
  return std::nullopt;
}

std::vector<std::uint32_t> Follower::hear_destroyed() {
  std::vector<std::uint32_t> destroyed = session_->take_destroyed();
  if (destroyed.empty()) return destroyed;
  for (auto& [key, watch] : watches_)
    if (watch.window && among(destroyed, *watch.window)) watch.window.reset();
  return destroyed;
}

Follower::Watch& Follower::remember(const Key& key) {
  if (!watches_.contains(key) && watches_.size() >= kWatchesKept) {
    auto oldest = std::min_element(watches_.begin(), watches_.end(),
                                   [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
    watches_.erase(oldest);
  }
  Watch& watch = watches_[key];
  watch.used = ++uses_;
  return watch;
}

}  // namespace velmora::capture::x11
