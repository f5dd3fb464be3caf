#include "capture/x11_session.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>
#include <glib.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>

#include "capture/pixels.hpp"

namespace velmora::capture::x11 {

namespace {

// X errors arrive through one process-wide handler. It notes the first error of each of our
// connections; errors of other connections (GDK's) go on to the handler that was there before.
// The table is never freed, so connections closed at exit still find it.
struct Trapped {
  Display* display;
  int error;
};
std::mutex g_trapped_mutex;
std::vector<Trapped>& trapped() {
  static auto* table = new std::vector<Trapped>;
  return *table;
}
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(g_trapped_mutex);
    for (auto& t : trapped()) {
      if (t.display == display) {
        if (!t.error) t.error = event->error_code;
        return 0;
      }
    }
  }
  return g_previous_handler ? g_previous_handler(display, event) : 0;
}

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();  // already done by libX11 1.8 and later; earlier ones need it for threaded use
    g_previous_handler = XSetErrorHandler(on_x_error);
  });
}

// The segment is kept between frames of the same size, up to that of a 4K display; a larger one
// is made for its frame and dropped after it.
constexpr std::size_t kKeptSegmentBytes = 32u << 20;
constexpr std::size_t kPageBytes = 4096;
// Windows redirected by this connection; forgotten (not unredirected) past this many.
constexpr std::size_t kWindowsKept = 256;

std::string valid_utf8(const char* data, std::size_t size) {
  gchar* valid = g_utf8_make_valid(data, static_cast<gssize>(size));
  std::string s(valid);
  g_free(valid);
  return s;
}

std::string latin1_to_utf8(const char* data, std::size_t size) {
  gchar* utf8 = g_convert(data, static_cast<gssize>(size), "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
  if (!utf8) return valid_utf8(data, size);
  std::string s(utf8);
  g_free(utf8);
  return s;
}

}  // namespace

struct Session::Atoms {
  enum Name {
    client_list_stacking,
    supporting_wm_check,
    net_wm_name,
    utf8_string,
    wm_state,
    net_wm_state,
    state_hidden,
    net_wm_pid,
    window_type,
    type_normal,
    type_dialog,
    type_desktop,
    type_dock,
    type_toolbar,
    type_menu,
    type_utility,
    type_splash,
    type_dropdown_menu,
    type_popup_menu,
    type_tooltip,
    type_notification,
    type_combo,
    type_dnd,
    count
  };
  std::array<Atom, count> atom{};
  Atom operator[](Name n) const { return atom[n]; }
};

std::unique_ptr<Session> Session::open(const char* display_name) {
  install_error_handler();
  Display* display = XOpenDisplay(display_name);
  if (!display) return nullptr;
  return std::unique_ptr<Session>(new Session(display));
}

Session::Session(Display* display)
    : display_(display), atoms_(std::make_unique<Atoms>()), root_(DefaultRootWindow(display)) {
  {
    std::lock_guard lock(g_trapped_mutex);
    trapped().push_back({display_, 0});
  }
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
  XInternAtoms(display_, const_cast<char**>(names), Atoms::count, False, atoms_->atom.data());

  int event_base = 0, error_base = 0, major = 0, minor = 0;
  composite_ = XCompositeQueryExtension(display_, &event_base, &error_base) &&
               XCompositeQueryVersion(display_, &major, &minor) && (major > 0 || minor >= 2);
  shm_ = XShmQueryExtension(display_);
  take_error();
}

Session::~Session() {
  drop_image();
  drop_segment();
  take_error();  // nothing left to arrive once the entry has gone
  {
    // Before closing: a connection opened meanwhile may get the same address.
    std::lock_guard lock(g_trapped_mutex);
    std::erase_if(trapped(), [this](const Trapped& t) { return t.display == display_; });
  }
  XCloseDisplay(display_);
}

int Session::take_error() {
  XSync(display_, False);
  std::lock_guard lock(g_trapped_mutex);
  for (auto& t : trapped()) {
    if (t.display == display_) return std::exchange(t.error, 0);
  }
  return 0;
}

std::optional<std::vector<unsigned long>> Session::property32(Window w, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) !=
      Success)
    return std::nullopt;
  std::optional<std::vector<unsigned long>> out;
  if (actual == type && format == 32 && data) {
    auto* values = reinterpret_cast<unsigned long*>(data);  // Xlib hands 32-bit items as longs
    out.emplace(values, values + count);
  }
  if (data) XFree(data);
  return out;
}

std::optional<std::string> Session::property_text(Window w, Atom property, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display_, w, property, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) !=
      Success)
    return std::nullopt;
  std::optional<std::string> out;
  if (actual == type && format == 8 && data) out = valid_utf8(reinterpret_cast<const char*>(data), count);
  if (data) XFree(data);
  return out;
}

std::optional<std::string> Session::window_title(Window w) {
  if (auto name = property_text(w, (*atoms_)[Atoms::net_wm_name], (*atoms_)[Atoms::utf8_string])) return name;
  XTextProperty text{};
  if (!XGetWMName(display_, w, &text) || !text.value) return std::nullopt;
  std::string title;
  const char* bytes = reinterpret_cast<const char*>(text.value);
  if (text.encoding == (*atoms_)[Atoms::utf8_string]) {
    title = valid_utf8(bytes, text.nitems);
  } else if (text.encoding == XA_STRING) {
    title = latin1_to_utf8(bytes, text.nitems);
  } else {
    char** list = nullptr;
    int n = 0;
    if (Xutf8TextPropertyToTextList(display_, &text, &list, &n) >= Success && list) {
      for (int i = 0; i < n; ++i) title += list[i];
      XFreeStringList(list);
      title = valid_utf8(title.data(), title.size());
    } else {
      title = latin1_to_utf8(bytes, text.nitems);
    }
  }
  XFree(text.value);
  return title;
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
    if (XGetWindowProperty(display_, w, (*atoms_)[Atoms::wm_state], 0, 0, False, AnyPropertyType, &actual, &format,
                           &count, &after, &data) == Success) {
      if (data) XFree(data);
      if (actual != None) return w;
    }
    if (depth >= 2) continue;
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display_, w, &root_return, &parent, &children, &n) && children) {
      for (unsigned int i = 0; i < n; ++i) queue.emplace_back(children[i], depth + 1);
      XFree(children);
    }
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
  Window root_return = 0, parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(display_, root_, &root_return, &parent, &children, &n) && children) {
    std::vector<Window> tops(children, children + n);
    XFree(children);
    for (auto it = tops.rbegin(); it != tops.rend(); ++it)
      if (auto client = client_of(*it)) out.push_back(static_cast<std::uint32_t>(*client));
  }
  take_error();
  return out;
}

std::optional<WindowInfo> Session::describe(std::uint32_t id) {
  const Window w = id;
  XWindowAttributes wa{};
  if (!XGetWindowAttributes(display_, w, &wa)) {
    take_error();
    return std::nullopt;
  }
  const Atoms& a = *atoms_;
  WindowInfo info;
  info.id = id;
  info.title = window_title(w);
  XClassHint hint{};
  if (XGetClassHint(display_, w, &hint)) {
    if (hint.res_class) info.app = valid_utf8(hint.res_class, std::strlen(hint.res_class));
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }

  // The first window type this code knows decides; none means an ordinary window.
  bool ordinary = true;
  if (auto types = property32(w, a[Atoms::window_type], XA_ATOM)) {
    for (unsigned long t : *types) {
      if (t == a[Atoms::type_normal] || t == a[Atoms::type_dialog]) break;
      bool known = false;
      for (int k = Atoms::type_desktop; k <= Atoms::type_dnd; ++k) known = known || t == a.atom[k];
      if (known) {
        ordinary = false;
        break;
      }
    }
  }
  info.normal_layer = ordinary && !wa.override_redirect;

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
  if (XRRQueryExtension(display_, &event_base, &error_base) && XRRQueryVersion(display_, &major, &minor) &&
      (major > 1 || (major == 1 && minor >= 5))) {
    int n = 0;
    if (XRRMonitorInfo* list = XRRGetMonitors(display_, root_, True, &n)) {
      // A monitor's name atom ("HDMI-1", ...) is its id: unique among monitors and the same for
      // as long as the X server runs, also across unplugging and plugging in again.
      for (int i = 0; i < n; ++i)
        out.push_back({static_cast<std::uint32_t>(list[i].name), list[i].x, list[i].y,
                       static_cast<std::uint32_t>(std::max(list[i].width, 0)),
                       static_cast<std::uint32_t>(std::max(list[i].height, 0))});
      XRRFreeMonitors(list);
    }
  }
  take_error();
  if (out.empty()) {
    Window root_return = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(display_, root_, &root_return, &x, &y, &width, &height, &border, &depth);
    out.push_back({0, 0, 0, width, height});
  }
  return out;
}

std::optional<WindowName> Session::name(std::uint32_t id) {
  const Window w = id;
  WindowName name;
  name.title = window_title(w);
  XClassHint hint{};
  if (XGetClassHint(display_, w, &hint)) {
    if (hint.res_class) name.app = valid_utf8(hint.res_class, std::strlen(hint.res_class));
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  if (take_error()) return std::nullopt;  // it has gone
  return name;
}

std::optional<std::string> Session::label(std::uint32_t id) {
  auto n = name(id);
  if (!n) return std::nullopt;
  return window_label(*n);
}

bool Session::follow(std::uint32_t id) {
  // Only its destruction is of interest; the other structure events that come with it are
  // dropped as they are read.
  XSelectInput(display_, id, StructureNotifyMask);
  return take_error() == 0;
}

std::vector<std::uint32_t> Session::take_destroyed() {
  XSync(display_, False);  // everything the server did up to now has been reported
  std::vector<std::uint32_t> destroyed;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == DestroyNotify) destroyed.push_back(static_cast<std::uint32_t>(event.xdestroywindow.window));
  }
  return destroyed;
}

void Session::forget(std::uint32_t id) { redirected_.erase(id); }

GrabResult Session::grab_window(std::uint32_t id) {
  const Window w = id;
  XWindowAttributes wa{};
  if (!XGetWindowAttributes(display_, w, &wa)) {
    take_error();
    return Fault::window_gone;
  }
  if (wa.map_state != IsViewable) return Fault::window_hidden;

  if (composite_) {
    // The window is redirected once and stays so while this connection lives: its pixmap then
    // holds all of it, covered parts included. Redirecting again on every call would make the
    // server repaint it each time.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (attempt > 0 || !redirected_.contains(w)) {
        if (redirected_.size() >= kWindowsKept) redirected_.clear();
        XCompositeRedirectWindow(display_, w, CompositeRedirectAutomatic);
        if (take_error()) break;
        redirected_.insert(w);
      }
      Pixmap pixmap = XCompositeNameWindowPixmap(display_, w);
      GrabResult result = read(pixmap, wa.visual, wa.depth, wa.border_width, wa.border_width,
                               static_cast<std::uint32_t>(wa.width), static_cast<std::uint32_t>(wa.height));
      XFreePixmap(display_, pixmap);
      if (std::holds_alternative<SourceView>(result)) return result;  // nothing failed: no error to wait for
      take_error();
      if (std::get<Fault>(result) == Fault::unsupported) return result;
      // A window id used again by a new window: not redirected yet, so try once more.
    }
    redirected_.erase(w);
    if (!XGetWindowAttributes(display_, w, &wa)) {
      take_error();
      return Fault::window_gone;
    }
    return wa.map_state == IsViewable ? Fault::read_failed : Fault::window_hidden;
  }

  // Without XComposite: what the screen shows of the window.
  Window child = 0;
  int x = 0, y = 0;
  if (!XTranslateCoordinates(display_, w, root_, 0, 0, &x, &y, &child)) {
    take_error();
    return Fault::window_gone;
  }
  return grab_screen(x, y, static_cast<std::uint32_t>(wa.width), static_cast<std::uint32_t>(wa.height));
}

GrabResult Session::grab_screen(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) {
  Window root_return = 0;
  int rx = 0, ry = 0;
  unsigned int root_width = 0, root_height = 0, border = 0, depth = 0;
  XGetGeometry(display_, root_, &root_return, &rx, &ry, &root_width, &root_height, &border, &depth);
  const std::int64_t left = std::max<std::int64_t>(x, 0), top = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t(x) + width, root_width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(y) + height, root_height);

  auto black = [&] {
    composed_.resize(std::size_t(width) * height * 4);
    for (std::size_t i = 0; i < composed_.size(); i += 4) {
      composed_[i] = composed_[i + 1] = composed_[i + 2] = 0;
      composed_[i + 3] = 255;
    }
  };
  if (left >= right || top >= bottom) {
    black();
    return rgba_view(composed_.data(), width, height);
  }
  const int screen = DefaultScreen(display_);
  GrabResult part =
      read(root_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), static_cast<int>(left),
           static_cast<int>(top), static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top));
  if (!std::holds_alternative<SourceView>(part)) return part;
  const SourceView inside = std::get<SourceView>(part);
  if (inside.width == width && inside.height == height) return part;

  // Partly off the screen: the rest is opaque black.
  black();
  for (std::uint32_t row = 0; row < inside.height; ++row) {
    const std::uint8_t* p = inside.data + std::size_t(row) * inside.stride;
    std::uint8_t* out = composed_.data() + ((std::size_t(top - y) + row) * width + std::size_t(left - x)) * 4;
    for (std::uint32_t col = 0; col < inside.width; ++col, p += 4, out += 4) {
      const std::uint8_t a = inside.alpha < 0 ? 255 : p[inside.alpha];
      out[0] = std::min(p[inside.red], a);
      out[1] = std::min(p[inside.green], a);
      out[2] = std::min(p[inside.blue], a);
      out[3] = a;
    }
  }
  return rgba_view(composed_.data(), width, height);
}

GrabResult Session::read(Drawable drawable, Visual* visual, int depth, int x, int y, std::uint32_t width,
                         std::uint32_t height) {
  drop_image();
  XImage* image = shm_ ? read_shared(drawable, visual, depth, x, y, width, height) : nullptr;
  image_shared_ = image != nullptr;
  if (!image) image = XGetImage(display_, drawable, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) {
    take_error();
    return Fault::read_failed;
  }
  image_ = image;
  PixelLayout layout{image->bits_per_pixel,
                     image->byte_order == MSBFirst,
                     static_cast<std::uint32_t>(visual->red_mask),
                     static_cast<std::uint32_t>(visual->green_mask),
                     static_cast<std::uint32_t>(visual->blue_mask),
                     depth == 32};
  const RawImage raw{reinterpret_cast<const std::uint8_t*>(image->data), width, height,
                     static_cast<std::size_t>(image->bytes_per_line), layout};
  // The usual layouts are scaled straight from the image; others are converted first.
  if (auto view = byte_view(raw)) return *view;
  if (!supported(layout)) return Fault::unsupported;
  converted_.resize(std::size_t(width) * height * 4);
  to_rgba(raw, converted_.data());
  return rgba_view(converted_.data(), width, height);
}

XImage* Session::read_shared(Drawable drawable, Visual* visual, int depth, int x, int y, std::uint32_t width,
                             std::uint32_t height) {
  XImage* image =
      XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &segment_, width, height);
  if (!image) return nullptr;
  if (!ensure_segment(std::size_t(image->bytes_per_line) * height)) {
    XDestroyImage(image);
    return nullptr;
  }
  image->data = segment_.shmaddr;
  if (!XShmGetImage(display_, drawable, image, x, y, AllPlanes)) {
    take_error();
    image->data = nullptr;
    XDestroyImage(image);
    return nullptr;
  }
  return image;
}

void Session::drop_image() {
  if (!image_) return;
  if (image_shared_) image_->data = nullptr;  // the segment is not the image's to free
  XDestroyImage(image_);
  image_ = nullptr;
  if (segment_size_ > kKeptSegmentBytes) drop_segment();
}

bool Session::ensure_segment(std::size_t bytes) {
  const std::size_t size = (bytes + kPageBytes - 1) / kPageBytes * kPageBytes;
  // Frames of the same size (or near it) reuse the segment; another size gets one of its own,
  // so a segment never holds far more than its frames need.
  if (segment_size_ >= size && segment_size_ / 2 <= size) return true;
  drop_segment();
  const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (id < 0) {
    shm_ = false;
    return false;
  }
  void* address = shmat(id, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {  // NOLINT(performance-no-int-to-ptr): shmat's failure value
    shmctl(id, IPC_RMID, nullptr);
    shm_ = false;
    return false;
  }
  segment_.shmid = id;
  segment_.shmaddr = static_cast<char*>(address);
  segment_.readOnly = False;
  const Status attached = XShmAttach(display_, &segment_);
  const int error = take_error();
  shmctl(id, IPC_RMID, nullptr);  // freed once both sides have let go
  if (!attached || error) {
    // A server that cannot share memory with us (another host, another namespace).
    shmdt(address);
    segment_ = {};
    shm_ = false;
    return false;
  }
  segment_size_ = size;
  return true;
}

void Session::drop_segment() {
  if (!segment_size_) return;
  XShmDetach(display_, &segment_);
  take_error();
  shmdt(segment_.shmaddr);
  segment_ = {};
  segment_size_ = 0;
}

}  // namespace velmora::capture::x11
