// One connection to the X server, used by one thread at a time. It reads the window list, the
// monitors and pixels, traps every X error (a window that closes half-way is an answer, not a
// crash) and keeps what can be kept between calls: the MIT-SHM segment and the image read into
// it, and the windows it has redirected for XComposite. It can also be told of windows being
// made and destroyed (the connection that follows watched windows, x11_follow.hpp). Its jobs sit in a
// file each: the connection and its watching (x11_session.cpp), the window list
// (x11_windows.cpp), a window's owning process (x11_owner.cpp), grabbing (x11_grab.cpp) and shared
// memory (x11_shm.cpp).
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

#include "capture/scale.hpp"
#include "capture/targets.hpp"
#include "capture/x11_handles.hpp"

namespace velmora::capture::x11 {

// Why pixels could not be read.
enum class Fault {
  window_gone,    // the window no longer exists
  window_hidden,  // the window exists but is not shown (minimised, unmapped)
  unsupported,    // a pixel format that cannot be read
  read_failed,    // the server refused the read
};

// A picture at full size as the server gave it: a view of memory the session owns (its
// shared-memory segment or a buffer it reuses), valid until the session's next read.
using GrabResult = std::variant<SourceView, Fault>;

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
  // A window's name (owning application and title) and its label ("{app} — {title}"); nothing
  // when it has gone.
  std::optional<WindowName> name(std::uint32_t window);
  std::optional<std::string> label(std::uint32_t window);
  // The process that owns the window, as this system numbers it: the X server's own record of the
  // client (the X Resource extension), else the window's _NET_WM_PID when its WM_CLIENT_MACHINE is
  // this host; nothing when it can't be known (a client of another machine, say).
  std::optional<std::uint32_t> owner_pid(std::uint32_t window);

  // Asks the server to tell this connection when the window is destroyed. False when it has gone.
  bool follow(std::uint32_t window);
  // Asks the server to tell this connection of every window made at the top level from now on.
  void hear_new_windows();
  // What the server has told since the last call, counting everything it did up to now (one
  // round trip), in its order: windows made at the top level, and followed windows destroyed.
  struct WindowEvent {
    bool created = false;  // false: destroyed
    std::uint32_t window = 0;
    bool override_redirect = false;  // made so (a menu, a tooltip): never a window to watch
  };
  std::vector<WindowEvent> take_window_events();
  // Forgets what is kept of a window that has been destroyed (its id may come back for another).
  void forget(std::uint32_t window);

  // The window's own pixels (without the window manager's frame), even where other windows
  // cover it once it has been redirected.
  GrabResult grab_window(std::uint32_t window);
  // A rectangle of the screen, clipped to it (parts outside are black).
  GrabResult grab_screen(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height);

  // Whether pixels come through shared memory, and the bytes of the segment kept.
  bool shared_memory() const { return shm_; }
  std::size_t segment_bytes() const { return segment_size_; }

 private:
  struct Atoms;
  // A window property's items, owned.
  struct Property {
    XPtr<unsigned char> data;
    unsigned long count = 0;
  };
  explicit Session(DisplayPtr display);

  int take_error();  // the first X error since the last call (0: none), after a round trip
  bool window_manager_running();
  std::optional<Window> client_of(Window top);
  // A property of `type` and `format` (8 or 32 bits); nothing when the window has none such.
  std::optional<Property> property(Window w, Atom property, Atom type, int format);
  std::optional<std::vector<unsigned long>> property32(Window w, Atom property, Atom type);
  std::optional<std::string> property_text(Window w, Atom property, Atom type);
  std::optional<std::string> window_title(Window w);
  std::string window_app(Window w);  // WM_CLASS's class, or ""
  std::optional<std::uint32_t> resource_pid(Window w);
  std::optional<std::uint32_t> property_pid(Window w);
  bool resource_pids_true();       // whether the server's process ids are this system's
  bool ordinary_window(Window w);  // by its window type: not a dock, desktop, menu, ...
  GrabResult grab_redirected(Window w, XWindowAttributes attributes);
  GrabResult read(Drawable drawable, Visual* visual, int depth, int x, int y, std::uint32_t width,
                  std::uint32_t height);
  XImage* read_shared(Drawable drawable, Visual* visual, int depth, int x, int y, std::uint32_t width,
                      std::uint32_t height);
  void drop_image();
  bool ensure_segment(std::size_t bytes);
  void drop_segment();

  DisplayPtr display_;  // closed last, after what is kept on it
  std::unique_ptr<Atoms> atoms_;
  Window root_;
  bool composite_ = false;
  bool shm_ = false;
  bool resources_ = false;                     // the X Resource extension, 1.2 or later
  std::optional<bool> resource_pids_checked_;  // whether its process ids are this system's
  XShmSegmentInfo segment_{};
  std::size_t segment_size_ = 0;
  ImagePtr image_;  // the last read's image, which the last view points into
  bool image_shared_ = false;
  std::vector<std::uint8_t> converted_;  // pixels of a layout the scaler cannot read in place
  std::vector<std::uint8_t> composed_;   // a screen rectangle partly off the screen
  std::unordered_set<Window> redirected_;
};

}  // namespace velmora::capture::x11
