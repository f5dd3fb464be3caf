// A test window of known pixels for the capture tests and benchmarks.
//
//   velmora_test_window [--title T] [--class C | --no-class] [--size WxH] [--at X,Y]
//                       [--pattern quadrants|checker|solid:RRGGBB] [--pid N | --no-pid]
//                       [--type normal|dock] [--override-redirect] [--iconic] [--unmapped]
//
// Prints "ready <window id>" once the window is painted (and, under a window manager, managed),
// then paints it on every expose until it is killed.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The has_ flags keep an absent property apart from an empty one: --title with an empty string
// still writes the title properties, while --no-title writes none.
struct Options {
  std::string title = "Test window";
  bool has_title = true;
  std::string app_class = "Game";
  bool has_class = true;
  unsigned width = 320, height = 180;
  int x = 0, y = 0;
  // Tells an explicit --at 0,0 from the default position, which has the same coordinates.
  bool placed = false;
  std::string pattern = "quadrants";
  long pid = -1;  // -1: this process
  bool has_pid = true;
  std::string type = "normal";
  bool override_redirect = false, iconic = false, unmapped = false;
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "velmora_test_window: %s\n", why);
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i on to the argument it returns, so it may be called only in the branch of an option
    // that takes one. The loop's own increment then steps past that value.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value");
      return argv[++i];
    };
    if (a == "--title")
      o.title = value();
    else if (a == "--no-title")
      o.has_title = false;
    else if (a == "--class")
      o.app_class = value();
    else if (a == "--no-class")
      o.has_class = false;
    else if (a == "--size") {
      if (std::sscanf(value().c_str(), "%ux%u", &o.width, &o.height) != 2) usage("bad --size");
    } else if (a == "--at") {
      if (std::sscanf(value().c_str(), "%d,%d", &o.x, &o.y) != 2) usage("bad --at");
      o.placed = true;
    } else if (a == "--pattern")
      o.pattern = value();
    else if (a == "--pid")
      o.pid = std::atol(value().c_str());
    else if (a == "--no-pid")
      o.has_pid = false;
    else if (a == "--type")
      o.type = value();
    else if (a == "--override-redirect")
      o.override_redirect = true;
    else if (a == "--iconic")
      o.iconic = true;
    else if (a == "--unmapped")
      o.unmapped = true;
    else
      usage(("unknown option " + a).c_str());
  }
  return o;
}

// Packs the channels as 0xRRGGBB, the same layout as the number after "solid:". For example, 220,
// 40, 40 becomes 0xDC2828.
unsigned long rgb(unsigned r, unsigned g, unsigned b) { return (r << 16) | (g << 8) | b; }

// The colours the tests expect; see tests/capture/test_windows.hpp.
unsigned long pixel_at(const Options& o, unsigned x, unsigned y) {
  // Neighbouring pixels alternate: (0,0) has an even sum and is black, (1,0) is white.
  if (o.pattern == "checker") return ((x + y) & 1) ? rgb(255, 255, 255) : rgb(0, 0, 0);
  if (o.pattern.rfind("solid:", 0) == 0) return std::strtoul(o.pattern.c_str() + 6, nullptr, 16);
  // Integer division puts the middle column of an odd width on the right: width 5 gives two left
  // columns and three right ones. A pattern name not matched above also ends up here.
  const bool right = x >= o.width / 2, bottom = y >= o.height / 2;
  if (!right && !bottom) return rgb(220, 40, 40);
  if (right && !bottom) return rgb(40, 200, 60);
  if (!right && bottom) return rgb(30, 60, 210);
  return rgb(240, 230, 80);
}

// Asks for zero bytes of the value, since the reported type is enough: the server answers None
// when the window has no such property.
bool has_property(Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &type, &format, &n, &after, &data) != Success)
    return false;
  if (data) XFree(data);
  return type != None;
}

// A window manager following the EWMH convention stores a window id in this property of the root
// window, so exactly one item of type WINDOW is taken as a sign that one runs.
bool window_manager_running(Display* d) {
  Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  bool running = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                                    &data) == Success &&
                 type == XA_WINDOW && n == 1;
  if (data) XFree(data);
  return running;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  Display* d = XOpenDisplay(nullptr);
  if (!d) usage("cannot open the display");
  const int screen = DefaultScreen(d);

  XSetWindowAttributes attributes{};
  attributes.override_redirect = o.override_redirect;
  attributes.background_pixel = BlackPixel(d, screen);
  // Selected at creation so that the first expose after mapping cannot be missed. Property changes
  // wake the loop when the window manager writes WM_STATE.
  attributes.event_mask = ExposureMask | PropertyChangeMask | StructureNotifyMask;
  Window w = XCreateWindow(d, RootWindow(d, screen), o.x, o.y, o.width, o.height, 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);

  if (o.has_title) {
    // The title goes into both the UTF-8 property and, through XStoreName, the older WM_NAME.
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(o.title.data()), int(o.title.size()));
    XStoreName(d, w, o.title.c_str());
  }
  if (o.has_class) {
    std::string instance = o.app_class;
    // The instance name is the class in lower case, "game" for "Game". The cast matters because
    // tolower is undefined for negative char values.
    for (auto& c : instance) c = char(std::tolower(static_cast<unsigned char>(c)));
    XClassHint hint{instance.data(), o.app_class.data()};
    XSetClassHint(d, w, &hint);
  }
  if (o.has_pid) {
    // Xlib reads format 32 data as an array of long, even where long has 64 bits, so the variable
    // must be a long and not a pid_t.
    long pid = o.pid < 0 ? long(getpid()) : o.pid;
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
  }
  if (o.type != "normal") {
    std::string name = "_NET_WM_WINDOW_TYPE_" + std::string(o.type == "dock" ? "DOCK" : "NORMAL");
    Atom type = XInternAtom(d, name.c_str(), False);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
  }
  XSizeHints* size = XAllocSizeHints();
  // Equal minimum and maximum sizes ask the window manager to leave the size alone, which matters
  // because the image is made for exactly this size. USPosition marks the position as chosen by
  // the user.
  size->flags = PMinSize | PMaxSize | (o.placed ? USPosition : 0);
  size->min_width = size->max_width = int(o.width);
  size->min_height = size->max_height = int(o.height);
  size->x = o.x;
  size->y = o.y;
  XSetWMNormalHints(d, w, size);
  XFree(size);
  XWMHints* hints = XAllocWMHints();
  hints->flags = StateHint;
  // Has to be set before mapping, since the window manager reads the initial state when the window
  // is mapped.
  hints->initial_state = o.iconic ? IconicState : NormalState;
  XSetWMHints(d, w, hints);
  XFree(hints);

  XImage* image =
      XCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap, 0, nullptr, o.width, o.height, 32, 0);
  // The buffer is allocated after XCreateImage because only then is the row length, padding
  // included, known. At 32 bits per pixel, 320 by 180 takes 1280 * 180 = 230400 bytes.
  image->data = static_cast<char*>(std::malloc(std::size_t(image->bytes_per_line) * o.height));
  for (unsigned y = 0; y < o.height; ++y)
    for (unsigned x = 0; x < o.width; ++x) XPutPixel(image, int(x), int(y), pixel_at(o, x, y));
  GC gc = XCreateGC(d, w, 0, nullptr);

  // An override-redirect window bypasses the window manager and gets no WM_STATE, so waiting for
  // that property would only run into the time limit.
  const bool managed = !o.override_redirect && window_manager_running(d);
  const Atom wm_state = XInternAtom(d, "WM_STATE", False);
  // An unmapped or iconic window need not wait for an expose before it is announced.
  bool painted = o.unmapped || o.iconic;
  bool announced = false;
  if (!o.unmapped) XMapWindow(d, w);
  XSync(d, False);
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    if (!announced && painted) {
      bool ready = !managed || o.unmapped || has_property(d, w, wm_state);
      // Bounds the wait for WM_STATE, so a slow window manager delays the announcement but does
      // not prevent it.
      bool waited_long = std::chrono::steady_clock::now() - started > std::chrono::seconds(3);
      if (ready || waited_long) {
        // Makes the server process the painting before the reader learns the id and captures the
        // window.
        XSync(d, False);
        std::printf("ready %lu\n", static_cast<unsigned long>(w));
        // Standard output is fully buffered on a pipe, so without the flush the waiting parent
        // would not see the line.
        std::fflush(stdout);
        announced = true;
      }
    }
    // Events may already sit in Xlib's own queue, where poll on the socket cannot see them, so the
    // queue is checked first.
    if (!XPending(d)) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      // Until the announcement the loop wakes every 50 ms to check the time limits; afterwards it
      // sleeps until an event arrives.
      poll(&p, 1, announced ? -1 : 50);
      if (!painted && std::chrono::steady_clock::now() - started > std::chrono::seconds(2)) {
        // No expose yet (a window manager starting up at the same moment): paint anyway.
        std::fprintf(stderr, "velmora_test_window: no expose after 2 s, painting anyway\n");
        XPutImage(d, w, gc, image, 0, 0, 0, 0, o.width, o.height);
        painted = true;
      }
      // XNextEvent would block on an empty queue and hold up the checks at the top of the loop.
      if (!XPending(d)) continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    // A count of zero marks the last expose of a series, and as the whole image is copied, one
    // copy serves them all.
    if (e.type == Expose && e.xexpose.count == 0) {
      XPutImage(d, w, gc, image, 0, 0, 0, 0, o.width, o.height);
      XSync(d, False);
      painted = true;
    }
  }
}
