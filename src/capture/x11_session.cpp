#include "capture/x11_session.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <sys/types.h>

#include <mutex>
#include <utility>

#include "capture/x11_atoms.hpp"
#include "capture/x11_errors.hpp"

namespace velmora::capture::x11 {

std::unique_ptr<Session> Session::open(const char* display_name) {
  install_error_handler();
  DisplayPtr display(XOpenDisplay(display_name));
  if (!display) return nullptr;
  return std::unique_ptr<Session>(new Session(std::move(display)));
}

Session::Session(DisplayPtr display)
    : display_(std::move(display)), atoms_(std::make_unique<Atoms>()), root_(DefaultRootWindow(display_.get())) {
  trap_errors(display_.get());
  static const char* names[Atoms::count] = {"_NET_CLIENT_LIST_STACKING",
                                            "_NET_SUPPORTING_WM_CHECK",
                                            "_NET_WM_NAME",
                                            "UTF8_STRING",
                                            "WM_STATE",
                                            "_NET_WM_STATE",
                                            "_NET_WM_STATE_HIDDEN",
                                            "_NET_WM_PID",
                                            "_NET_WM_WINDOW_TYPE",
                                            "_NET_WM_WINDOW_TYPE_NORMAL",
                                            "_NET_WM_WINDOW_TYPE_DIALOG",
                                            "_NET_WM_WINDOW_TYPE_DESKTOP",
                                            "_NET_WM_WINDOW_TYPE_DOCK",
                                            "_NET_WM_WINDOW_TYPE_TOOLBAR",
                                            "_NET_WM_WINDOW_TYPE_MENU",
                                            "_NET_WM_WINDOW_TYPE_UTILITY",
                                            "_NET_WM_WINDOW_TYPE_SPLASH",
                                            "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                                            "_NET_WM_WINDOW_TYPE_POPUP_MENU",
                                            "_NET_WM_WINDOW_TYPE_TOOLTIP",
                                            "_NET_WM_WINDOW_TYPE_NOTIFICATION",
                                            "_NET_WM_WINDOW_TYPE_COMBO",
                                            "_NET_WM_WINDOW_TYPE_DND"};
  XInternAtoms(display_.get(), const_cast<char**>(names), Atoms::count, False, atoms_->atom.data());

  // libXext makes each extension's process-wide record at its first query and does so without
  // a lock: sessions opened at once on several threads would each make one and all but one
  // would be lost. One query at a time; later calls only read the record.
  static std::mutex first_queries;
  const std::lock_guard<std::mutex> one_at_a_time(first_queries);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  composite_ = XCompositeQueryExtension(display_.get(), &event_base, &error_base) &&
               XCompositeQueryVersion(display_.get(), &major, &minor) && (major > 0 || minor >= 2);
  shm_ = XShmQueryExtension(display_.get());
  XRRQueryExtension(display_.get(), &event_base, &error_base);  // its record too, used by monitors()
  resources_ = XResQueryExtension(display_.get(), &event_base, &error_base) &&
               XResQueryVersion(display_.get(), &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
  take_error();
}

Session::~Session() {
  drop_image();
  drop_segment();
  take_error();  // nothing left to arrive once the entry has gone
  stop_trapping(display_.get());
}

int Session::take_error() {
  XSync(display_.get(), False);
  return take_trapped_error(display_.get());
}

bool Session::follow(std::uint32_t id) {
  // Only its destruction is of interest.
  XSelectInput(display_.get(), id, StructureNotifyMask);
  return take_error() == 0;
}

void Session::hear_new_windows() {
  XSelectInput(display_.get(), root_, SubstructureNotifyMask);
  take_error();
}

std::vector<Session::WindowEvent> Session::take_window_events() {
  XSync(display_.get(), False);  // everything the server did up to now has been reported
  std::vector<WindowEvent> events;
  while (XPending(display_.get()) > 0) {
    XEvent event;
    XNextEvent(display_.get(), &event);
    // The other structure events that come with these are dropped as they are read.
    if (event.type == CreateNotify && event.xcreatewindow.parent == root_)
      events.push_back({true, static_cast<std::uint32_t>(event.xcreatewindow.window),
                        event.xcreatewindow.override_redirect != False});
    else if (event.type == DestroyNotify)
      events.push_back({false, static_cast<std::uint32_t>(event.xdestroywindow.window), false});
  }
  return events;
}

void Session::forget(std::uint32_t id) { redirected_.erase(id); }

}  // namespace velmora::capture::x11
