#include "capture/x11.hpp"

#include <algorithm>

#include "capture/frame.hpp"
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

shell::Json targets(Session& session) {
  std::vector<WindowInfo> windows;
  for (std::uint32_t id : session.client_windows())
    if (auto info = session.describe(id)) windows.push_back(std::move(*info));
  return target_list(windows, session.monitors());
}

std::vector<std::uint8_t> frame(Session& session, const std::string& id, const std::optional<std::string>& label,
                                std::uint64_t width) {
  // The current windows come first, as the picture of a display or window is taken of what
  // is there now; then the id is read.
  const std::vector<std::uint32_t> windows = session.client_windows();
  const auto target = parse_target_id(id);
  if (!target) throw shell::CommandError(texts::bad_target);

  GrabResult grabbed = Fault::read_failed;
  if (target->window) {
    auto label_of = [&session](std::uint32_t w) -> std::optional<std::string> {
      auto info = session.describe(w);
      if (!info) return std::nullopt;
      return window_label(*info);
    };
    auto window = find_window(windows, target->number, label, label_of);
    if (!window) throw shell::CommandError(texts::no_window);
    grabbed = session.grab_window(*window);
    // A window that closed after the list was read: its reopened successor may be there.
    if (std::holds_alternative<Fault>(grabbed) && std::get<Fault>(grabbed) == Fault::window_gone) {
      std::vector<std::uint32_t> others = windows;
      std::erase(others, *window);
      if (auto again = find_window(others, *window, label, label_of)) grabbed = session.grab_window(*again);
    }
  } else {
    const auto displays = session.monitors();
    auto display =
        std::find_if(displays.begin(), displays.end(), [&](const DisplayInfo& d) { return d.id == target->number; });
    if (display == displays.end()) throw shell::CommandError(texts::no_display);
    grabbed = session.grab_screen(display->x, display->y, display->width, display->height);
  }
  if (auto* fault = std::get_if<Fault>(&grabbed)) throw shell::CommandError(fault_text(*fault));

  const Grab& picture = std::get<Grab>(grabbed);
  const FrameSize size = frame_size(width, picture.width, picture.height);
  std::vector<std::uint8_t> out = frame_buffer(size);
  scale_area_average(picture.rgba.data(), picture.width, picture.height, out.data() + kFrameHeaderBytes, size.width,
                     size.height);
  return out;
}

}  // namespace velmora::capture::x11
