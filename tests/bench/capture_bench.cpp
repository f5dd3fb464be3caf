// capture_frame at 320 wide, beside its floor measured in the same run: a bare MIT-SHM grab
// into a segment made once, then a box scale of its own to the same size (bare_grab.hpp). Two cases: the whole
// display and a 1280 × 720 window (through its XComposite pixmap). Floor and app calls take
// turns, so a busy machine slows both alike. Needs an X display: run inside tests/headless.
//
//   tests/headless build/tests/bench/velmora_capture_bench [calls]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bare_grab.hpp"
#include "capture/capture.hpp"
#include "capture/frame.hpp"
#include "capture/scale.hpp"
#include "test_windows.hpp"
#include "timings.hpp"

using namespace velmora;

namespace {

void compare(const std::string& name, bench::BareGrab& floor, const std::string& target,
             const std::optional<std::string>& label, int calls) {
  capture::capture_frame(target, label, 320);  // the worker's connection, once
  floor.grab();
  bench::Timings bare, app;
  for (int i = 0; i < calls; ++i) {
    bare.time([&] { floor.grab(); });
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
    bench::BareGrab floor(display, root, 320);
    compare("display " + std::to_string(screen_width) + "x" + std::to_string(screen_height) + " -> 320", floor,
            display_id, std::nullopt, calls);
  }
  {
    bench::BareGrab floor(display, game.id(), 320);
    compare("window 1280x720 -> 320 (saved label)", floor, game.target(), label, calls);
  }

  // The scaling alone: a whole factor beside the floor's own box scale, and an odd ratio
  // (weighted means).
  {
    std::vector<std::uint8_t> source(std::size_t{1280} * 720 * 4, 200), out(std::size_t{320} * 180 * 4);
    std::vector<std::uint16_t> rows;
    bench::Timings bare, app;
    for (int i = 0; i < calls; ++i) {
      bare.time([&] { bench::box_scale(source.data(), std::size_t{1280} * 4, 4, 4, out.data(), 320, 180, rows); });
      app.time([&] { capture::scale_area_average(source.data(), 1280, 720, out.data(), 320, 180); });
    }
    bench::print_against_floor("scale 1280x720 RGBA -> 320x180", bare, app);
  }
  for (auto [sw, sh] : {std::pair{1366u, 768u}}) {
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
