// Which process owns a window. The X server knows the process of each local client (the X
// Resource extension): the program cannot give a wrong one. Its numbers are this system's only
// when the server runs in the same process namespace, which is checked once on a resource of the
// session's own. Without it, the window's _NET_WM_PID (set by GTK, Qt and SDL programs) is taken
// when the window says it runs on this host.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "capture/x11_atoms.hpp"
#include "capture/x11_session.hpp"

namespace velmora::capture::x11 {

namespace {

// This host's name, as programs write it into WM_CLIENT_MACHINE.
std::string host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

std::optional<std::uint32_t> Session::resource_pid(Window w) {
  XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  const Status status = XResQueryClientIds(display_.get(), 1, &spec, &count, &values);
  std::optional<std::uint32_t> pid;
  if (status == Success && values) {
    for (long i = 0; i < count && !pid; ++i)
      if (const pid_t found = XResGetClientPid(&values[i]); found > 0) pid = static_cast<std::uint32_t>(found);
    XResClientIdsDestroy(count, values);
  }
  if (take_error()) return std::nullopt;  // the window has gone
  return pid;
}

bool Session::resource_pids_true() {
  if (!resource_pids_checked_) {
    // A pixmap of this session's own: the server must name this process as its owner.
    const Pixmap own =
        XCreatePixmap(display_.get(), root_, 1, 1, DefaultDepth(display_.get(), DefaultScreen(display_.get())));
    const auto pid = resource_pid(own);
    XFreePixmap(display_.get(), own);
    take_error();
    resource_pids_checked_ = pid && *pid == static_cast<std::uint32_t>(getpid());
  }
  return *resource_pids_checked_;
}

std::optional<std::uint32_t> Session::property_pid(Window w) {
  static const std::string host = host_name();
  const auto machine = property_text(w, XA_WM_CLIENT_MACHINE, XA_STRING);
  const auto pid = property32(w, (*atoms_)[Atoms::net_wm_pid], XA_CARDINAL);
  take_error();
  if (host.empty() || machine != host || !pid || pid->empty() || pid->front() == 0 || pid->front() > INT_MAX)
    return std::nullopt;
  return static_cast<std::uint32_t>(pid->front());
}

std::optional<std::uint32_t> Session::owner_pid(std::uint32_t window) {
  const Window w = window;
  if (resources_ && resource_pids_true()) {
    if (auto pid = resource_pid(w)) return pid;
  }
  return property_pid(w);
}

}  // namespace velmora::capture::x11
