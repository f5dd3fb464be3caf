// Screen capture: the windows and displays that can be watched, and one small picture of one
// of them. On X11: windows from the window manager's client list, displays from RandR, pixels
// through XComposite and MIT-SHM.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "capture/error.hpp"
#include "capture/frame.hpp"
#include "capture/targets.hpp"
#include "core/reply.hpp"

namespace velmora::capture {

// The list of CaptureTarget {"id", "label"}: windows first (front to back), then displays.
core::Json capture_targets();

// One Frame of the target `id` (found again by `label` when a window's id has gone), `width`
// clamped to 64…640, its pixels left in memory the calling thread keeps for its next capture, so a
// frame costs no allocation (the answer is written from them straight into what carries it): as
// the page gets it, width and height as little-endian u32, then premultiplied RGBA rows
// (frame.hpp). `watch` names the console whose watch it is; without one, a window being set up is
// meant.
// The same frame's pixels, left in memory the calling thread keeps for its next capture, so a
// frame costs no allocation (the answer is written from them straight into what carries it). A
// window's frame carries its stamp on the change board when X can report its changes.
FramePixels capture_frame_pixels(const std::string& id, const std::optional<std::string>& label, std::uint64_t width,
                                 const std::optional<std::string>& watch = std::nullopt);

// The change board's shared memory (change_board.hpp), made at the first call, for the page's
// web process to map read-only; -1 when none could be made.
int change_board_fd();

// What capture_frame takes for `id` with its saved label now: the window a watch follows (after
// its title changed, or found again when its game opened again) with the label it has now and the
// evidence of its instance, or the display; nothing when there is none.
std::optional<TargetNow> capture_target_of(const std::string& id, const std::optional<std::string>& label,
                                           const std::optional<std::string>& watch = std::nullopt);

// One of the app's watches of a window: the console, the window target id and label saved with
// it, and the evidence it saved of its instance ("instance", instance.hpp).
struct SavedWatch {
  std::string watch;
  std::string id;
  std::string label;
  std::optional<Evidence> evidence;
};
// The app's watches of windows: the windows a game may open again in are shared out among them.
// Ids that name no window, and watches without a label or a console, are left out. Never waits for the X server.
void capture_watches(const std::vector<SavedWatch>& watches);

// The windows offered, with what tells instances of one game apart and which consoles follow
// each (x11::instances).
core::Json capture_instances();

// X11 has no capture permission: whether the X display can be reached. `ask` changes nothing.
bool capture_allowed(bool ask);

// X11 has no capture settings to open; does nothing.
void open_capture_settings();

}  // namespace velmora::capture
