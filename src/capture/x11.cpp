#include "capture/x11.hpp"

#include <algorithm>

#include "capture/frame.hpp"
#include "capture/process.hpp"
#include "capture/scale.hpp"
#include "capture/target_id.hpp"

namespace velmora::capture::x11 {

namespace {

const char* fault_text(Fault fault) {
  switch (fault) {
    case Fault::window_gone:
      return texts::no_window;
    case Fault::window_hidden:
      return texts::window_hidden;
    case Fault::unsupported:
      return texts::unsupported;
    case Fault::read_failed:
      break;
  }
  return texts::read_failed;
}

}  // namespace

core::Json targets(Session& session) {
  std::vector<WindowInfo> windows;
  for (std::uint32_t id : session.client_windows())
    if (auto info = session.describe(id)) windows.push_back(std::move(*info));
  return target_list(windows, session.monitors());
}

namespace {

// Reads for one frame of a watched window, when the window read is destroyed meanwhile.
constexpr int kReads = 3;

// Reads a window's pixels, stamped by `changes` (when given) just before.
GrabResult grab_stamped(Session& session, Changes* changes, std::uint32_t window, std::optional<FrameStamp>& stamp) {
  stamp = changes ? changes->stamp(window) : std::nullopt;
  return session.grab_window(window);
}

// The pixels of the window that `id` with its saved label means. Without a label the id alone
// names it. With one, the window the watch follows or the follower finds for it, checked after the
// read: one destroyed before it (whose id may already name another window) is never taken; the
// watch then looks again (the game may have opened again).
GrabResult grab_window(Session& session, Follower& follower, Changes* changes, std::uint32_t id,
                       const std::optional<std::string>& label, const std::optional<std::string>& watch,
                       std::optional<FrameStamp>& stamp) {
  if (!label || label->empty()) {
    const std::vector<std::uint32_t> windows = session.client_windows();
    if (std::find(windows.begin(), windows.end(), id) == windows.end()) throw Error(texts::no_window);
    return grab_stamped(session, changes, id, stamp);
  }
  const Asked asked{watch, id, *label};
  for (int read = 0; read < kReads; ++read) {
    const Choice choice = follower.window_for(session, asked);
    if (choice.found == Found::ambiguous) throw Error(texts::ambiguous);
    if (choice.found == Found::unproven) throw Error(texts::unproven);
    if (choice.found == Found::none) break;
    GrabResult grabbed = grab_stamped(session, changes, choice.window, stamp);
    if (follower.still_follows(asked, choice.window)) return grabbed;
    session.forget(choice.window);
  }
  throw Error(texts::no_window);
}

}  // namespace

FramePixels frame(Session& session, Follower& follower, const std::string& id, const std::optional<std::string>& label,
                  std::uint64_t width, std::vector<std::uint8_t>& room, const std::optional<std::string>& watch,
                  Changes* changes) {
  // On X11 the window list cannot fail to be read (there is no permission to miss), so the id
  // is read first and the list only when it is needed.
  const auto target = parse_target_id(id);
  if (!target) throw Error(texts::bad_target);

  GrabResult grabbed = Fault::read_failed;
  std::optional<FrameStamp> stamp;
  if (target->window) {
    grabbed = grab_window(session, follower, changes, target->number, label, watch, stamp);
  } else {
    const auto displays = session.monitors();
    auto display =
        std::find_if(displays.begin(), displays.end(), [&](const DisplayInfo& d) { return d.id == target->number; });
    if (display == displays.end()) throw Error(texts::no_display);
    grabbed = session.grab_screen(display->x, display->y, display->width, display->height);
  }
  if (auto* fault = std::get_if<Fault>(&grabbed)) throw Error(fault_text(*fault));

  // Scaled straight from the server's image.
  const SourceView& picture = std::get<SourceView>(grabbed);
  const FrameSize size = frame_size(width, picture.width, picture.height);
  room.resize(std::size_t(size.width) * size.height * 4);
  scale_area_average(picture, room.data(), size.width, size.height);
  return {size, room.data(), stamp};
}

std::vector<std::uint8_t> frame(Session& session, Follower& follower, const std::string& id,
                                const std::optional<std::string>& label, std::uint64_t width,
                                const std::optional<std::string>& watch) {
  std::vector<std::uint8_t> room;
  return frame_of(frame(session, follower, id, label, width, room, watch));
}

std::optional<TargetNow> target_of(Session& session, Follower& follower, const std::string& id,
                                   const std::optional<std::string>& label, const std::optional<std::string>& watch) {
  const auto target = parse_target_id(id);
  if (!target) throw Error(texts::bad_target);
  if (!target->window) {
    const auto displays = session.monitors();
    for (std::size_t n = 0; n < displays.size(); ++n) {
      const DisplayInfo& d = displays[n];
      if (d.id == target->number)
        return TargetNow{{"display:" + std::to_string(d.id), display_label(n + 1, d.width, d.height)}, {}, false};
    }
    return std::nullopt;
  }
  TargetNow now;
  std::optional<std::uint32_t> window;
  if (label && !label->empty()) {
    if (auto followed = follower.followed(session, Asked{watch, target->number, *label})) {
      window = followed->window;
      now.evidence = followed->evidence;
      now.save = followed->save;
    }
  } else {
    const std::vector<std::uint32_t> windows = session.client_windows();
    if (std::find(windows.begin(), windows.end(), target->number) != windows.end()) window = target->number;
  }
  if (!window) return std::nullopt;
  auto label_now = session.label(*window);
  if (!label_now) return std::nullopt;  // closed just now
  now.target = {"window:" + std::to_string(*window), std::move(*label_now)};
  return now;
}

core::Json instances(Session& session, Follower& follower) {
  core::Json list = core::Json::array();
  for (std::uint32_t id : session.client_windows()) {
    const auto info = session.describe(id);
    if (!info || !listable(*info)) continue;
    const auto pid = session.owner_pid(id);
    const auto process = pid ? read_process(*pid) : std::nullopt;
    const auto watchers = follower.watchers_of(id, WindowName{info->app, info->title});
    core::Json entry = core::Json::object();
    entry["id"] = "window:" + std::to_string(id);
    entry["pid"] = process ? core::Json(process->identity.pid) : core::Json(nullptr);
    entry["command"] = process ? core::Json(process->command) : core::Json(nullptr);
    entry["following"] = watchers.following;
    entry["same_game"] = watchers.same_game;
    list.push_back(std::move(entry));
  }
  return list;
}

}  // namespace velmora::capture::x11
