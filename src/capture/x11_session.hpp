// One connection to the X server, used by one thread at a time. It reads the window list, the
// monitors and pixels, traps every X error (a window that closes half-way is an answer, not a
// crash) and keeps what can be kept between calls: the MIT-SHM segment and the windows it has
// redirected for XComposite.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "capture/targets.hpp"

namespace velmora::capture::x11 {

// Why pixels could not be read.
enum class Fault {
  window_gone,    // the window no longer exists
  window_hidden,  // the window exists but is not shown (minimised, unmapped)
  unsupported,    // a pixel format that cannot be read
  read_failed,    // the server refused the read
};

// A picture at full size, RGBA premultiplied, rows packed.
struct Grab {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};
using GrabResult = std::variant<Grab, Fault>;

class Session {
 public:
  // Connects to `display_name` (nullptr: $DISPLAY). Nothing when the display cannot be opened.
  static std::unique_ptr<Session> open(const char* display_name = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Every client window, front to back: the window manager's stacking list or, without a
  // window manager, the root's children (each with its client window when it is a frame).
  std::vector<std::uint32_t> client_windows();
  // What the window list tells of one window; nothing when it has gone.
  std::optional<WindowInfo> describe(std::uint32_t window);
  // The RandR monitors, or one display covering the screen when RandR has none.
  std::vector<DisplayInfo> monitors();

  // The window's own pixels (without the window manager's frame), even where other windows
  // cover it once it has been redirected.
  GrabResult grab_window(std::uint32_t window);
  // A rectangle of the screen, clipped to it (parts outside are black).
  GrabResult grab_screen(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);

 private:
  struct Atoms;
  explicit Session(Display* display);

  int take_error();  // the first X error since the last call (0: none), after a round trip
  bool window_manager_running();
  std::optional<Window> client_of(Window top);
  std::optional<std::vector<unsigned long>> property32(Window w, Atom property, Atom type);
  std::optional<std::string> property_text(Window w, Atom property, Atom type);
  std::optional<std::string> window_title(Window w);
  GrabResult read(Drawable drawable, Visual* visual, int depth, int x, int y, std::uint32_t width,
                  std::uint32_t height);
  XImage* read_shared(Drawable drawable, Visual* visual, int depth, int x, int y, std::uint32_t width,
                      std::uint32_t height);
  bool ensure_segment(std::size_t bytes);
  void drop_segment();

  Display* display_;
  std::unique_ptr<Atoms> atoms_;
  Window root_;
  bool composite_ = false;
  bool shm_ = false;
  XShmSegmentInfo segment_{};
  std::size_t segment_size_ = 0;
  std::unordered_set<Window> redirected_;
};

}  // namespace velmora::capture::x11
