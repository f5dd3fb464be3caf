// capture_frame at 320 wide, beside its floor measured in the same run: a bare MIT-SHM grab
// into a segment made once, then a plain box scale to the same size. Two cases: the whole
// display and a 1280 × 720 window (through its XComposite pixmap). Floor and app calls take
// turns, so a busy machine slows both alike. Needs an X display: run inside tests/headless.
//
//   tests/headless build/tests/bench/velmora_capture_bench [calls]
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/capture.hpp"
#include "capture/frame.hpp"
#include "capture/scale.hpp"
#include "test_windows.hpp"
#include "timings.hpp"

using namespace velmora;

namespace {

// The floor: one connection, one segment attached once, one image; each call a grab and a
// box scale by whole factors (BGRX in, RGBA out).
class BareGrab {
 public:
  BareGrab(Drawable drawable, bool window, unsigned width, unsigned height)
      : display_(XOpenDisplay(nullptr)), width_(width), height_(height), window_(window), drawable_(drawable) {
    if (!display_ || !XShmQueryExtension(display_)) throw std::runtime_error("no display with MIT-SHM");
    const int screen = DefaultScreen(display_);
    image_ = XShmCreateImage(display_, DefaultVisual(display_, screen), DefaultDepth(display_, screen), ZPixmap,
                             nullptr, &segment_, width, height);
    segment_.shmid = shmget(IPC_PRIVATE, std::size_t(image_->bytes_per_line) * height, IPC_CREAT | 0600);
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    XShmAttach(display_, &segment_);
    XSync(display_, False);
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    if (window_) XCompositeRedirectWindow(display_, drawable_, CompositeRedirectAutomatic);
    XSync(display_, False);
  }
  ~BareGrab() {
    XShmDetach(display_, &segment_);
    image_->data = nullptr;
    XDestroyImage(image_);
    shmdt(segment_.shmaddr);
    XCloseDisplay(display_);
  }

  std::vector<std::uint8_t> frame(unsigned out_width) {
    Drawable from = window_ ? XCompositeNameWindowPixmap(display_, drawable_) : drawable_;
    XShmGetImage(display_, from, image_, 0, 0, AllPlanes);
    if (window_) XFreePixmap(display_, from);
    const unsigned k = width_ / out_width, out_height = height_ / k;
    std::vector<std::uint8_t> out(8 + std::size_t(out_width) * out_height * 4);
    std::vector<std::uint32_t> sum(std::size_t(out_width) * 3);
    for (unsigned oy = 0; oy < out_height; ++oy) {
      std::fill(sum.begin(), sum.end(), 0);
      for (unsigned r = 0; r < k; ++r) {
        const auto* p =
            reinterpret_cast<const std::uint8_t*>(image_->data) + std::size_t(oy * k + r) * image_->bytes_per_line;
        for (std::size_t ox = 0; ox < out_width; ++ox)
          for (unsigned i = 0; i < k; ++i, p += 4) {
            sum[ox * 3] += p[2];
            sum[ox * 3 + 1] += p[1];
            sum[ox * 3 + 2] += p[0];
          }
      }
      std::uint8_t* o = out.data() + 8 + std::size_t(oy) * out_width * 4;
      for (unsigned ox = 0; ox < out_width; ++ox, o += 4) {
        for (int c = 0; c < 3; ++c) o[c] = static_cast<std::uint8_t>(sum[ox * 3 + c] / (k * k));
        o[3] = 255;
      }
    }
    return out;
  }

 private:
  Display* display_;
  unsigned width_, height_;
  bool window_;
  Drawable drawable_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
};

void compare(const std::string& name, BareGrab& floor, const std::string& target,
             const std::optional<std::string>& label, int calls) {
  capture::capture_frame(target, label, 320);  // the worker's connection, once
  floor.frame(320);
  bench::Timings bare, app;
  for (int i = 0; i < calls; ++i) {
    bare.time([&] { floor.frame(320); });
    app.time([&] { capture::capture_frame(target, label, 320); });
  }
  bench::print_against_floor(name, bare, app);
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 300;
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "no X display: run inside tests/headless\n");
    return 1;
  }
  const unsigned screen_width = DisplayWidth(display, DefaultScreen(display));
  const unsigned screen_height = DisplayHeight(display, DefaultScreen(display));
  const Window root = DefaultRootWindow(display);

  test::TestWindow game({"--title", "Benchmark", "--size", "1280x720", "--pattern", "quadrants"});
  const std::string label = "Game \u2014 Benchmark";

  // The window manager lists the window a moment after it is mapped.
  for (int i = 0; i < 100; ++i) {
    bool listed = false;
    for (const auto& t : capture::capture_targets()) listed = listed || t["label"] == label;
    if (listed) break;
    usleep(50000);
  }
  std::string display_id = capture::capture_targets().back()["id"];
  {
    BareGrab floor(root, false, screen_width, screen_height);
    compare("display " + std::to_string(screen_width) + "x" + std::to_string(screen_height) + " -> 320", floor,
            display_id, std::nullopt, calls);
  }
  {
    BareGrab floor(game.id(), true, 1280, 720);
    compare("window 1280x720 -> 320 (saved label)", floor, game.target(), label, calls);
  }

  // The scaling alone: a whole factor, and an odd ratio (weighted means).
  for (auto [sw, sh] : {std::pair{1280u, 720u}, std::pair{1366u, 768u}}) {
    std::vector<std::uint8_t> source(std::size_t(sw) * sh * 4, 200), out(std::size_t{320} * 180 * 4);
    bench::Timings scale;
    // The sizes are copied in: clang-tidy's clang 14 cannot capture a structured binding.
    for (int i = 0; i < calls; ++i)
      scale.time([&, w = sw, h = sh] { capture::scale_area_average(source.data(), w, h, out.data(), 320, 180); });
    std::printf("%-38s p50 %7.3f ms  p95 %7.3f ms\n",
                ("scale " + std::to_string(sw) + "x" + std::to_string(sh) + " RGBA -> 320x180").c_str(), scale.median(),
                scale.at(0.95));
  }
  XCloseDisplay(display);
  return 0;
}
