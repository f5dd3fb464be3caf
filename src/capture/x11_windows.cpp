// The window list: which windows there are, what they are called and how they are shown, and
// the monitors.
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <utility>

#include "capture/x11_atoms.hpp"
#include "capture/x11_handles.hpp"
#include "capture/x11_session.hpp"

namespace velmora::capture::x11 {

namespace {

using MonitorsPtr = core::Owned<XRRMonitorInfo, XRRFreeMonitors>;

std::string valid_utf8(const char* data, std::size_t size) {
  core::GFreePtr<> valid(g_utf8_make_valid(data, static_cast<gssize>(size)));
  return valid.get();
}

std::string latin1_to_utf8(const char* data, std::size_t size) {
  core::GFreePtr<> utf8(g_convert(data, static_cast<gssize>(size), "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr));
  if (!utf8) return valid_utf8(data, size);
  return utf8.get();
}

// The children of a window, bottom first; none when it has gone.
std::vector<Window> children_of(Display* display, Window w) {
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display, w, &root_return, &parent, &children, &n) || !children) return {};
  XPtr<Window> owned(children);
  return {children, children + n};
}

}  // namespace

std::optional<Session::Property> Session::property(Window w, Atom property, Atom type, int format) {
  Atom actual = None;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_.get(), w, property, 0, 1 << 16, False, type, &actual, &actual_format, &count, &after,
                         &data) != Success)
    return std::nullopt;
  XPtr<unsigned char> owned(data);
  if (actual != type || actual_format != format || !data) return std::nullopt;
  return Property{std::move(owned), count};
}

std::optional<std::vector<unsigned long>> Session::property32(Window w, Atom property, Atom type) {
  auto found = this->property(w, property, type, 32);
  if (!found) return std::nullopt;
  auto* values = reinterpret_cast<unsigned long*>(found->data.get());  // Xlib hands 32-bit items as longs
  return std::vector<unsigned long>(values, values + found->count);
}

std::optional<std::string> Session::property_text(Window w, Atom property, Atom type) {
  auto found = this->property(w, property, type, 8);
  if (!found) return std::nullopt;
  return valid_utf8(reinterpret_cast<const char*>(found->data.get()), found->count);
}

std::optional<std::string> Session::window_title(Window w) {
  if (auto name = property_text(w, (*atoms_)[Atoms::net_wm_name], (*atoms_)[Atoms::utf8_string])) return name;
  XTextProperty text{};
  if (!XGetWMName(display_.get(), w, &text) || !text.value) return std::nullopt;
  XPtr<unsigned char> value(text.value);
  const char* bytes = reinterpret_cast<const char*>(text.value);
  if (text.encoding == (*atoms_)[Atoms::utf8_string]) return valid_utf8(bytes, text.nitems);
  if (text.encoding == XA_STRING) return latin1_to_utf8(bytes, text.nitems);
  char** texts = nullptr;
  int n = 0;
  const int converted = Xutf8TextPropertyToTextList(display_.get(), &text, &texts, &n);
  const TextListPtr list(texts);
  if (converted < Success || !list) return latin1_to_utf8(bytes, text.nitems);
  std::string title;
  for (int i = 0; i < n; ++i) title += list.get()[i];
  return valid_utf8(title.data(), title.size());
}

std::string Session::window_app(Window w) {
  XClassHint hint{};
  if (!XGetClassHint(display_.get(), w, &hint)) return {};
  const XPtr<char> name(hint.res_name), app(hint.res_class);
  return app ? valid_utf8(app.get(), std::strlen(app.get())) : std::string();
}

bool Session::window_manager_running() {
  Atom check = (*atoms_)[Atoms::supporting_wm_check];
  auto on_root = property32(root_, check, XA_WINDOW);
  if (!on_root || on_root->empty()) return false;
  auto on_child = property32(static_cast<Window>(on_root->front()), check, XA_WINDOW);
  bool running = on_child && !on_child->empty() && on_child->front() == on_root->front();
  take_error();  // the check window of a window manager that has gone
  return running;
}

std::optional<Window> Session::client_of(Window top) {
  // The client is the window that carries WM_STATE: the top-level itself, or a child of the
  // frame a reparenting window manager put around it.
  std::deque<std::pair<Window, int>> queue{{top, 0}};
  while (!queue.empty()) {
    auto [w, depth] = queue.front();
    queue.pop_front();
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_.get(), w, (*atoms_)[Atoms::wm_state], 0, 0, False, AnyPropertyType, &actual,
                           &format, &count, &after, &data) == Success) {
      XPtr<unsigned char> owned(data);
      if (actual != None) return w;
    }
    if (depth >= 2) continue;
    for (Window child : children_of(display_.get(), w)) queue.emplace_back(child, depth + 1);
  }
  return top;
}

std::vector<std::uint32_t> Session::client_windows() {
  std::vector<std::uint32_t> out;
  if (window_manager_running()) {
    if (auto list = property32(root_, (*atoms_)[Atoms::client_list_stacking], XA_WINDOW)) {
      for (auto it = list->rbegin(); it != list->rend(); ++it) out.push_back(static_cast<std::uint32_t>(*it));
      return out;
    }
  }
  // No window manager (or none that keeps the list): the root's children, top first.
  const std::vector<Window> tops = children_of(display_.get(), root_);
  for (auto it = tops.rbegin(); it != tops.rend(); ++it)
    if (auto client = client_of(*it)) out.push_back(static_cast<std::uint32_t>(*client));
  take_error();
  return out;
}

bool Session::ordinary_window(Window w) {
  // The first window type this code knows decides; none means an ordinary window.
  const Atoms& a = *atoms_;
  auto types = property32(w, a[Atoms::window_type], XA_ATOM);
  if (!types) return true;
  for (unsigned long t : *types) {
    if (t == a[Atoms::type_normal] || t == a[Atoms::type_dialog]) return true;
    for (int k = Atoms::type_desktop; k <= Atoms::type_dnd; ++k)
      if (t == a.atom[k]) return false;
  }
  return true;
}

std::optional<WindowInfo> Session::describe(std::uint32_t id) {
  const Window w = id;
  XWindowAttributes wa{};
  if (!XGetWindowAttributes(display_.get(), w, &wa)) {
    take_error();
    return std::nullopt;
  }
  const Atoms& a = *atoms_;
  WindowInfo info;
  info.id = id;
  info.title = window_title(w);
  info.app = window_app(w);
  info.normal_layer = ordinary_window(w) && !wa.override_redirect;

  bool hidden = false;
  if (auto states = property32(w, a[Atoms::net_wm_state], XA_ATOM))
    hidden = std::find(states->begin(), states->end(), a[Atoms::state_hidden]) != states->end();
  info.on_screen = wa.map_state == IsViewable && !hidden;

  if (auto pid = property32(w, a[Atoms::net_wm_pid], XA_CARDINAL); pid && !pid->empty())
    info.own = static_cast<pid_t>(pid->front()) == getpid();

  if (take_error()) return std::nullopt;  // it closed while being read
  return info;
}

std::vector<DisplayInfo> Session::monitors() {
  std::vector<DisplayInfo> out;
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (XRRQueryExtension(display_.get(), &event_base, &error_base) && XRRQueryVersion(display_.get(), &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    if (const MonitorsPtr owner{XRRGetMonitors(display_.get(), root_, True, &n)}) {
      const XRRMonitorInfo* list = owner.get();
      // A monitor's name atom ("HDMI-1", ...) is its id: unique among monitors and the same for
      // as long as the X server runs, also across unplugging and plugging in again.
      for (int i = 0; i < n; ++i)
        out.push_back({static_cast<std::uint32_t>(list[i].name), list[i].x, list[i].y,
                       static_cast<std::uint32_t>(std::max(list[i].width, 0)),
                       static_cast<std::uint32_t>(std::max(list[i].height, 0))});
    }
  }
  take_error();
  if (out.empty()) {
    Window root_return = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display_.get(), root_, &root_return, &x, &y, &width, &height, &border, &depth);
    out.push_back({0, 0, 0, width, height});
  }
  return out;
}

std::optional<WindowName> Session::name(std::uint32_t id) {
  const Window w = id;
  WindowName name;
  name.title = window_title(w);
  name.app = window_app(w);
  if (take_error()) return std::nullopt;  // it has gone
  return name;
}

std::optional<std::string> Session::label(std::uint32_t id) {
  auto n = name(id);
  if (!n) return std::nullopt;
  return window_label(*n);
}

}  // namespace velmora::capture::x11
