// The floor that tests/e2e/bench_cpu.py sets beside the app's CPU: the least a program must do for
// the same job, with nothing of the app around it. Not a test; run by the benchmark.
//
//   velmora_cpu_floor grab [--rate HZ] [--width W] [--read-every MS] WINDOW_ID...
//       HZ times a second, each window's on-screen pixels grabbed through MIT-SHM and box-scaled
//       to W wide (320), as a watch loop needs them; with --read-every, also a bare recogniser
//       call (Tesseract with the app's settings, nothing else) on the first window's picture
//       whenever the last reading is MS old, on a thread of its own: a screen that does not
//       change is read again once its text is 750 ms old.
//   velmora_cpu_floor window [--shown] [--rate HZ] [--by none|doorbell|message|script|timer]
//       a bare WebKitGTK window on an empty page, hidden (or shown with --shown): the least a
//       web view costs. `none` (the default) hands it nothing; the others hand it one event HZ
//       times a second (10), to set the cost of each way beside the others: `doorbell` rings the
//       app's page extension (loaded from the build folder) from a thread of its own, as the
//       app's clock does; `message` sends each event as a user message that the extension hands
//       to the page's function, as the app's other events go; `script` runs a script that calls
//       the function; `timer` only wakes the window's process, calling nothing.
//   velmora_cpu_floor read [--times N] [--width W] WINDOW_ID
//       (for tests/e2e/bench_latency.py) one picture of the window as a watch takes it, then N
//       (20) bare recogniser calls on it (an engine started once with the app's settings, the
//       decoded picture read as it is) and N readings by the app's recogniser; prints one line
//       "read bare p50 P p90 P app p50 P p90 P" in milliseconds and exits.
//
// Prints "ready" once everything is set up (X connections, shared memory, the recogniser's
// engine, the page); the benchmark measures the process tree's CPU from then on. Runs until killed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <leptonica/allheaders.h>
#include <omp.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bare_recogniser.hpp"
#include "capture/scale.hpp"
#include "shell/extension/protocol.hpp"
#include "text/text.hpp"
#include "timings.hpp"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

// One window's grab: its on-screen rectangle read from the root window into a shared-memory
// image kept for the whole run, then box-scaled.
class WindowGrab {
 public:
  WindowGrab(Display* display, Window window, std::uint32_t width) : display_(display), out_w_(width) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, window, &a)) throw std::runtime_error("no such window");
    Window child = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x_, &y_, &child);
    const int screen_w = DisplayWidth(display, DefaultScreen(display));
    const int screen_h = DisplayHeight(display, DefaultScreen(display));
    const int right = std::min(x_ + a.width, screen_w), bottom = std::min(y_ + a.height, screen_h);
    x_ = std::max(x_, 0);
    y_ = std::max(y_, 0);
    w_ = right - x_;
    h_ = bottom - y_;
    if (w_ <= 0 || h_ <= 0) throw std::runtime_error("the window is off the screen");
    image_ = XShmCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                             DefaultDepth(display, DefaultScreen(display)), ZPixmap, nullptr, &shm_, w_, h_);
    shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * h_, IPC_CREAT | 0600);
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    XShmAttach(display, &shm_);
    XSync(display, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);
    out_h_ = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(double(out_w_) * h_ / w_)));
    out_.resize(static_cast<std::size_t>(out_w_) * out_h_ * 4);
  }

  ~WindowGrab() {
    XShmDetach(display_, &shm_);
    XDestroyImage(image_);
    shmdt(shm_.shmaddr);
  }

  // One frame: the grab, box-scaled to RGBA straight from the server's BGRX pixels.
  const std::vector<std::uint8_t>& grab() {
    XShmGetImage(display_, DefaultRootWindow(display_), image_, x_, y_, AllPlanes);
    capture::SourceView view{reinterpret_cast<const std::uint8_t*>(image_->data),
                             static_cast<std::uint32_t>(w_),
                             static_cast<std::uint32_t>(h_),
                             static_cast<std::size_t>(image_->bytes_per_line),
                             2,
                             1,
                             0,
                             -1};
    capture::scale_area_average(view, out_.data(), out_w_, out_h_);
    return out_;
  }

  std::uint32_t out_width() const { return out_w_; }
  std::uint32_t out_height() const { return out_h_; }

 private:
  Display* display_;
  XShmSegmentInfo shm_{};
  XImage* image_ = nullptr;
  int x_ = 0, y_ = 0, w_ = 0, h_ = 0;
  std::uint32_t out_w_, out_h_ = 0;
  std::vector<std::uint8_t> out_;
};

// The picture as the page hands it to the recogniser: a JPEG at quality 80.
std::vector<std::uint8_t> jpeg_of(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h) {
  PIX* pix = pixCreate(static_cast<l_int32>(w), static_cast<l_int32>(h), 32);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
      pixSetRGBPixel(pix, static_cast<l_int32>(x), static_cast<l_int32>(y), p[0], p[1], p[2]);
    }
  l_uint8* data = nullptr;
  size_t size = 0;
  pixWriteMemJpeg(&data, &size, pix, 80, 0);
  pixDestroy(&pix);
  std::vector<std::uint8_t> bytes(data, data + size);
  lept_free(data);
  return bytes;
}

// Sleeps until the next multiple of `period` from `start`.
void pace(Clock::time_point start, Clock::duration period, long& n) {
  ++n;
  std::this_thread::sleep_until(start + n * period);
}

int run_grabs(double rate, std::uint32_t width, double read_every_ms, const std::vector<Window>& windows) {
  if (!XInitThreads()) throw std::runtime_error("Xlib threads");
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no X display");
  std::vector<std::unique_ptr<WindowGrab>> grabs;
  grabs.reserve(windows.size());
  for (Window w : windows) grabs.push_back(std::make_unique<WindowGrab>(display, w, width));
  for (auto& g : grabs) g->grab();

  std::thread reader;
  std::promise<void> warm;  // lives as long as the reading thread: this function never returns
  if (read_every_ms > 0) {
    auto& first = *grabs.front();
    std::vector<std::uint8_t> picture = jpeg_of(first.grab(), first.out_width(), first.out_height());
    auto warmed = warm.get_future();
    reader = std::thread([picture = std::move(picture), read_every_ms, &warm] {
      // One thread reads: no OpenMP team spinning beside it (Tesseract asks for teams of its own
      // size, so only turning teams off holds).
      omp_set_max_active_levels(0);
      // The engine is started before the measure.
      bench::BareRecogniser bare;
      bare.read(picture);
      warm.set_value();
      const auto wait = std::chrono::duration<double, std::milli>(read_every_ms);
      for (;;) {
        bare.read(picture);
        std::this_thread::sleep_for(wait);
      }
    });
    warmed.wait();
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const auto start = Clock::now();
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  for (long n = 0;;) {
    for (auto& g : grabs) g->grab();
    pace(start, period, n);
  }
}

int run_reads(int times, std::uint32_t width, Window window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no X display");
  std::vector<std::uint8_t> picture;
  {
    WindowGrab grab(display, window, width);
    picture = jpeg_of(grab.grab(), grab.out_width(), grab.out_height());
  }
  XCloseDisplay(display);
  bench::BareRecogniser bare;
  bare.read(picture);
  text::read_text(picture);  // both engines started before the measure
  bench::Timings floor, app;
  for (int i = 0; i < times; ++i) {
    floor.time([&] { bare.read(picture); });
    app.time([&] { text::read_text(picture); });
  }
  std::printf("read bare p50 %.3f p90 %.3f app p50 %.3f p90 %.3f\n", floor.median(), floor.at(0.9), app.median(),
              app.at(0.9));
  return 0;
}

enum class Delivery { doorbell, message, script, timer, none };

Delivery delivery_named(const std::string& name) {
  if (name == "doorbell") return Delivery::doorbell;
  if (name == "message") return Delivery::message;
  if (name == "script") return Delivery::script;
  if (name == "timer") return Delivery::timer;
  if (name == "none") return Delivery::none;
  throw std::runtime_error("--by takes doorbell, message, script, timer or none");
}

// The page, served on the floor's own scheme, whose origin the extension takes for the app's.
constexpr char kFloorOrigin[] = "velmora-floor://app";
constexpr char kFloorPage[] = "<!doctype html><script>window.__VELMORA_EVENT__ = () => {};</script>";

int run_window(double rate, Delivery by, bool shown) {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_web_extensions_directory(context, VELMORA_PAGE_EXTENSION_DIR);
  webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(kFloorOrigin));
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "velmora-floor");
  webkit_web_context_register_uri_scheme(
      context, "velmora-floor",
      +[](WebKitURISchemeRequest* request, gpointer) {
        GInputStream* body = g_memory_input_stream_new_from_data(kFloorPage, sizeof kFloorPage - 1, nullptr);
        webkit_uri_scheme_request_finish(request, body, sizeof kFloorPage - 1, "text/html");
        g_object_unref(body);
      },
      nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 380, 560);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_uri(view, (std::string(kFloorOrigin) + "/index.html").c_str());
  gtk_widget_show_all(window);
  static bool keep_shown = shown;
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer w) {
                     if (e != WEBKIT_LOAD_FINISHED) return;
                     if (!keep_shown) gtk_widget_hide(GTK_WIDGET(w));
                     std::printf("ready\n");
                     std::fflush(stdout);
                   }),
                   window);
  static Delivery delivery = by;
  static const int doorbell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (by == Delivery::doorbell) {
    // The extension asks for the doorbell once the page shows; from then on a thread rings it.
    g_signal_connect(
        view, "user-message-received", G_CALLBACK(+[](WebKitWebView*, WebKitUserMessage* m, gpointer) -> gboolean {
          namespace pe = velmora::shell::page_extension;
          if (std::strcmp(webkit_user_message_get_name(m), pe::doorbell_message) != 0) return FALSE;
          GUnixFDList* fds = g_unix_fd_list_new();
          g_unix_fd_list_append(fds, doorbell, nullptr);
          webkit_user_message_send_reply(m, webkit_user_message_new_with_fd_list(pe::doorbell_reply, nullptr, fds));
          g_object_unref(fds);
          return TRUE;
        }),
        nullptr);
    std::thread([rate] {
      const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
      const std::uint64_t one = 1;
      for (;;) {
        std::this_thread::sleep_for(period);
        if (write(doorbell, &one, sizeof one) < 0) continue;
      }
    }).detach();
  } else if (by != Delivery::none) {
    g_timeout_add(
        static_cast<guint>(1000 / rate),
        +[](gpointer v) -> gboolean {
          auto* view = WEBKIT_WEB_VIEW(v);
          namespace pe = velmora::shell::page_extension;
          if (delivery == Delivery::message) {
            webkit_web_view_send_message_to_page(
                view, webkit_user_message_new(pe::event_message, g_variant_new("(ss)", "clock", "null")), nullptr,
                nullptr, nullptr);
          } else if (delivery == Delivery::script) {
            static const char js[] = "window.__VELMORA_EVENT__&&window.__VELMORA_EVENT__(\"clock\",null)";
            webkit_web_view_evaluate_javascript(view, js, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
          }
          return G_SOURCE_CONTINUE;
        },
        view);
  }
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s grab|window|read [options] [window ids]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  double rate = 10, read_every_ms = 0;
  Delivery by = Delivery::none;
  bool shown = false;
  int times = 20;
  std::uint32_t width = 320;
  std::vector<Window> windows;
  // A bad option ends with its message, as a failed run does.
  try {
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      auto next = [&] {
        if (i + 1 >= argc) throw std::runtime_error(a + " needs a value");
        return std::string(argv[++i]);
      };
      if (a == "--rate")
        rate = std::stod(next());
      else if (a == "--read-every")
        read_every_ms = std::stod(next());
      else if (a == "--shown")
        shown = true;
      else if (a == "--by")
        by = delivery_named(next());
      else if (a == "--times")
        times = std::stoi(next());
      else if (a == "--width")
        width = static_cast<std::uint32_t>(std::stoul(next()));
      else
        windows.push_back(static_cast<Window>(std::stoul(a, nullptr, 0)));
    }
    if (mode == "grab" && !windows.empty()) return run_grabs(rate, width, read_every_ms, windows);
    if (mode == "window") return run_window(rate, by, shown);
    if (mode == "read" && windows.size() == 1) return run_reads(times, width, windows.front());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora_cpu_floor: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: %s grab|window|read [options] [window ids]\n", argv[0]);
  return 2;
}
