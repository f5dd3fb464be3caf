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

namespace {

// The pixels of the window that `id` with its saved label means. A window this connection has
// found before is taken at once as long as it has neither closed nor changed its name since;
// only otherwise is the window list read and searched.
GrabResult grab_window(Session& session, std::uint32_t id, const std::optional<std::string>& label) {
  const bool by_label = label && !label->empty();
  auto still_meant = [&](std::uint32_t window) {
    auto current = session.watched_label(window);
    return current && (!by_label || *current == *label);
  };
  if (auto known = session.found(id, label)) {
    GrabResult grabbed = session.grab_window(*known);
    // Checked after the read: whatever closed or renamed the window before it has been heard.
    if (still_meant(*known)) return grabbed;
  }

  const std::vector<std::uint32_t> windows = session.client_windows();
  auto label_of = [&session](std::uint32_t w) { return session.label(w); };
  auto window = find_window(windows, id, label, label_of);
  if (!window) throw shell::CommandError(texts::no_window);
  session.watch(*window);
  session.note_found(id, label, *window);
  GrabResult grabbed = session.grab_window(*window);
  // A window that closed after the list was read: its reopened successor may be there.
  if (std::holds_alternative<Fault>(grabbed) && std::get<Fault>(grabbed) == Fault::window_gone) {
    std::vector<std::uint32_t> others = windows;
    std::erase(others, *window);
    if (auto again = find_window(others, *window, label, label_of)) {
      session.watch(*again);
      session.note_found(id, label, *again);
      grabbed = session.grab_window(*again);
    }
  }
  return grabbed;
}

}  // namespace

std::vector<std::uint8_t> frame(Session& session, const std::string& id, const std::optional<std::string>& label,
                                std::uint64_t width) {
  // On X11 the window list cannot fail to be read (there is no permission to miss), so the id
  // is read first and the list only when it is needed.
  const auto target = parse_target_id(id);
  if (!target) throw shell::CommandError(texts::bad_target);

  GrabResult grabbed = Fault::read_failed;
  if (target->window) {
    grabbed = grab_window(session, target->number, label);
  } else {
    const auto displays = session.monitors();
    auto display =
        std::find_if(displays.begin(), displays.end(), [&](const DisplayInfo& d) { return d.id == target->number; });
    if (display == displays.end()) throw shell::CommandError(texts::no_display);
    grabbed = session.grab_screen(display->x, display->y, display->width, display->height);
  }
  if (auto* fault = std::get_if<Fault>(&grabbed)) throw shell::CommandError(fault_text(*fault));

  // Scaled straight from the server's image into the answer.
  const SourceView& picture = std::get<SourceView>(grabbed);
  const FrameSize size = frame_size(width, picture.width, picture.height);
  std::vector<std::uint8_t> out = frame_buffer(size);
  scale_area_average(picture, out.data() + kFrameHeaderBytes, size.width, size.height);
  return out;
}

}  // namespace velmora::capture::x11
