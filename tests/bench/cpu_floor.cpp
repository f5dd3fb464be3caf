// The floor that tests/e2e/bench_cpu.py sets beside the app's CPU: the least a program must do for
// the same job, with nothing of the app around it. Not a test; run by the benchmark.
//
//   velmora_cpu_floor grab [--rate HZ] [--width W] [--boxes B] [--read-every MS] [--upscale N] WINDOW_ID...
//       HZ times a second, what a watch must do with each window's frame: its own pixels grabbed as
//       a watch takes them (its XComposite pixmap, read through MIT-SHM), box-scaled to W wide
//       (320) by a scale of this folder's own (bare_grab.hpp), made into a JPEG at quality 80 and
//       decoded again, a 48 × 27 box cut from it and compared, B times (1: the consoles that
//       watch the window) (bare_picture.hpp); with
//       --read-every, also a bare recogniser call (Tesseract with the app's settings, nothing
//       else) on the first window's latest JPEG, grey and enlarged N times (3, as the app
//       enlarges a 320-pixel picture), whenever the last reading is MS old, on a thread of its
//       own: a screen that does not change is read again once its text is 750 ms old.
//   velmora_cpu_floor window [--shown] [--rate HZ] [--by none|doorbell|message|script|timer] [--clock-text]
//       a bare WebKitGTK window on an empty page, hidden (or shown with --shown): the least a
//       web view costs. `none` (the default) hands it nothing and loads no page extension; the others hand it one event
//       HZ times a second (10), to set the cost of each way beside the others: `doorbell` rings the app's page
//       extension (loaded from the build folder) from a thread of its own, as the app's clock does; `message` sends
//       each event as a user message that the extension hands to the page's function, as the app's other events go;
//       `script` runs a script that calls the function; `timer` only wakes the window's process, calling nothing.
//       With --clock-text the page writes the time into a text of its own once a second, as a running hunt timer
//       shows its seconds.
//   velmora_cpu_floor read [--times N] [--width W] WINDOW_ID
//       (for tests/e2e/bench_latency.py) one picture of the window as a watch takes it, then N
//       (20) bare recogniser calls on it (an engine started once with the app's settings, the
//       decoded picture read enlarged as the app enlarges it) and N readings by the app's recogniser; prints one line
//       "read bare p50 P p90 P app p50 P p90 P" in milliseconds and exits.
//   velmora_cpu_floor watch [--rate HZ] [--upscale N] [--box] WINDOW_ID
//       (for tests/e2e/bench_latency.py) the bare work of noticing an encounter: the window looked
//       at HZ (10) times a second and read by the bare recogniser (enlarged N times, 3) whenever its
//       picture changed (or its last reading is 750 ms old); prints "read G D" for each reading of
//       a new picture. With --box nothing is read: each frame is made into a JPEG, decoded and a
//       box cut from it and compared, as a box watch does, and "read G D" is printed for each frame
//       that differs from the one before (D: when that frame's box was compared).
//   velmora_cpu_floor paint
//       (for tests/e2e/bench_shell.py) a bare WebKitGTK window: prints "painted T" at the page's
//       second animation frame (T in ms since the epoch, the page's clock) and exits.
//
// Prints "ready" once everything is set up (X connections, shared memory, the recogniser's
// engine, the page); the benchmark measures the process tree's CPU from then on. Runs until killed.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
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
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bare_grab.hpp"
#include "bare_picture.hpp"
#include "bare_recogniser.hpp"
#include "shell/extension/protocol.hpp"
#include "text/text.hpp"
#include "timings.hpp"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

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

int run_grabs(double rate, std::uint32_t width, int boxes, double read_every_ms, int upscale,
              const std::vector<Window>& windows) {
  if (!XInitThreads()) throw std::runtime_error("Xlib threads");
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no X display");
  struct Watched {
    std::unique_ptr<bench::BareGrab> grab;
    std::unique_ptr<bench::BarePicture> picture;
    int boxes;
    void take() { picture->take(grab->grab(), grab->out_width(), grab->out_height(), boxes); }
  };
  std::vector<Watched> watched;
  watched.reserve(windows.size());
  for (Window w : windows)
    watched.push_back(
        {std::make_unique<bench::BareGrab>(display, w, width), std::make_unique<bench::BarePicture>(), boxes});
  for (auto& w : watched) w.take();

  // The first window's latest JPEG, for the reading thread.
  std::mutex latest_mutex;
  std::vector<std::uint8_t> latest;
  auto keep_latest = [&] {
    const bench::BarePicture& first = *watched.front().picture;
    const std::lock_guard<std::mutex> lock(latest_mutex);
    latest.assign(first.jpeg(), first.jpeg() + first.jpeg_size());
  };
  keep_latest();
  std::thread reader;
  std::promise<void> warm;  // lives as long as the reading thread: this function never returns
  if (read_every_ms > 0) {
    auto warmed = warm.get_future();
    reader = std::thread([&, read_every_ms, upscale] {
      // One thread reads: no OpenMP team spinning beside it (Tesseract asks for teams of its own
      // size, so only turning teams off holds).
      omp_set_max_active_levels(0);
      std::vector<std::uint8_t> picture;
      auto take_latest = [&] {
        const std::lock_guard<std::mutex> lock(latest_mutex);
        picture = latest;
      };
      // The engine is started before the measure.
      bench::BareRecogniser bare;
      take_latest();
      bare.read(picture, upscale);
      warm.set_value();
      const auto wait = std::chrono::duration<double, std::milli>(read_every_ms);
      for (;;) {
        take_latest();
        bare.read(picture, upscale);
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
    for (auto& w : watched) w.take();
    if (read_every_ms > 0) keep_latest();
    pace(start, period, n);
  }
}

int run_reads(int times, std::uint32_t width, int upscale, Window window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no X display");
  std::vector<std::uint8_t> picture;
  {
    bench::BareGrab grab(display, window, width);
    picture = jpeg_of(grab.grab(), grab.out_width(), grab.out_height());
  }
  XCloseDisplay(display);
  bench::BareRecogniser bare;
  bare.read(picture, upscale);
  text::read_text(picture);  // both engines started before the measure
  bench::Timings floor, app;
  for (int i = 0; i < times; ++i) {
    floor.time([&] { bare.read(picture, upscale); });
    app.time([&] { text::read_text(picture); });
  }
  std::printf("read bare p50 %.3f p90 %.3f app p50 %.3f p90 %.3f\n", floor.median(), floor.at(0.9), app.median(),
              app.at(0.9));
  return 0;
}

// The latency floor: the window looked at HZ times a second, as a watch looks; whenever its
// picture differs from the one last read (or that reading is 750 ms old), the picture is read by
// the bare recogniser on the same thread. Each reading of a picture that differs from the last
// one read prints "read G D" (steady-clock seconds, the clock of Python's time.monotonic(): G
// when the picture was taken, D when its reading was done). How well a bare recogniser reads a
// game's text is not the floor's to show: how soon a watch can have read a new picture is.
// With `box`, each frame is made into a JPEG, decoded, and a box cut from it and compared, as a
// box watch does with every frame; a frame that differs from the one before prints "read G D"
// (D: when its box was compared).
int run_watch(double rate, std::uint32_t width, int upscale, bool box, Window window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) throw std::runtime_error("no X display");
  bench::BareGrab grab(display, window, width);
  bench::BarePicture picture;
  omp_set_max_active_levels(0);  // one thread reads, no OpenMP team spinning beside it
  bench::BareRecogniser bare;
  std::vector<std::uint8_t> last_read;
  auto last_at = Clock::now() - std::chrono::hours(1);
  auto read = [&](const std::vector<std::uint8_t>& rgba) {
    if (box)
      picture.take(rgba, grab.out_width(), grab.out_height());
    else
      bare.read_pixels(rgba.data(), grab.out_width(), grab.out_height(), upscale);
  };
  read(grab.grab());  // the engine started before the measure
  std::printf("ready\n");
  std::fflush(stdout);
  const auto seconds = [](Clock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
  const auto start = Clock::now();
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
  for (long n = 0;;) {
    const auto taken = Clock::now();
    const std::vector<std::uint8_t>& frame = grab.grab();
    const bool changed = frame != last_read;
    if (box || changed || Clock::now() - last_at >= std::chrono::milliseconds(750)) {
      last_read = frame;
      read(frame);
      last_at = Clock::now();
      if (changed) {
        std::printf("read %.6f %.6f\n", seconds(taken), seconds(last_at));
        std::fflush(stdout);
      }
    }
    pace(start, period, n);
  }
}

// The first-paint floor: a bare WebKitGTK window on an empty page, from the start of the process
// to the page's second animation frame (as the app marks its own first frame); prints "painted T"
// (T: the page's time of that frame, milliseconds since the epoch) and ends.
int run_paint() {
  gtk_init(nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 380, 560);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     const char* title = webkit_web_view_get_title(v);
                     if (!title || std::strncmp(title, "painted ", 8) != 0) return;
                     std::printf("%s\n", title);
                     std::fflush(stdout);
                     gtk_main_quit();
                   }),
                   nullptr);
  webkit_web_view_load_html(view,
                            "<!doctype html><body style=\"background:#000\"><script>requestAnimationFrame(() => "
                            "requestAnimationFrame(() => { document.title = 'painted ' + "
                            "(performance.timeOrigin + performance.now()); }));</script>",
                            "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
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
// The same with a text that shows the time, written anew once a second.
constexpr char kFloorClockPage[] =
    "<!doctype html><p id=time></p><script>window.__VELMORA_EVENT__ = () => {};"
    "const time = document.getElementById('time');"
    "setInterval(() => { time.textContent = new Date().toLocaleTimeString(); }, 1000);</script>";

int run_window(double rate, Delivery by, bool shown, bool clock_text) {
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_new();
  // The app's page extension only where the event is handed through it: a bare web view has none.
  if (by == Delivery::doorbell || by == Delivery::message) {
    webkit_web_context_set_web_extensions_directory(context, VELMORA_PAGE_EXTENSION_DIR);
    webkit_web_context_set_web_extensions_initialization_user_data(context, g_variant_new_string(kFloorOrigin));
  }
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                        "velmora-floor");
  static const std::string page = clock_text ? kFloorClockPage : kFloorPage;
  webkit_web_context_register_uri_scheme(
      context, "velmora-floor",
      +[](WebKitURISchemeRequest* request, gpointer) {
        GInputStream* body =
            g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
        webkit_uri_scheme_request_finish(request, body, static_cast<gint64>(page.size()), "text/html");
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
    std::fprintf(stderr, "usage: %s grab|window|read|watch|paint [options] [window ids]\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  double rate = 10, read_every_ms = 0;
  Delivery by = Delivery::none;
  bool shown = false;
  bool clock_text = false, box = false;
  // A 320-pixel picture is read enlarged three times, as the app reads it.
  int times = 20, upscale = 3, boxes = 1;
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
      else if (a == "--clock-text")
        clock_text = true;
      else if (a == "--box")
        box = true;
      else if (a == "--by")
        by = delivery_named(next());
      else if (a == "--times")
        times = std::stoi(next());
      else if (a == "--boxes")
        boxes = std::stoi(next());
      else if (a == "--upscale")
        upscale = std::stoi(next());
      else if (a == "--width")
        width = static_cast<std::uint32_t>(std::stoul(next()));
      else
        windows.push_back(static_cast<Window>(std::stoul(a, nullptr, 0)));
    }
    if (mode == "grab" && !windows.empty()) return run_grabs(rate, width, boxes, read_every_ms, upscale, windows);
    if (mode == "window") return run_window(rate, by, shown, clock_text);
    if (mode == "read" && windows.size() == 1) return run_reads(times, width, upscale, windows.front());
    if (mode == "watch" && windows.size() == 1) return run_watch(rate, width, upscale, box, windows.front());
    if (mode == "paint") return run_paint();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora_cpu_floor: %s\n", e.what());
    return 1;
  }
  std::fprintf(stderr, "usage: %s grab|window|read|watch|paint [options] [window ids]\n", argv[0]);
  return 2;
}
