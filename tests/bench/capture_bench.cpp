// capture_frame: a 1280 × 720 window and the whole display, each at 320 wide. Needs an X
// display: run inside tests/headless.
#include <benchmark/benchmark.h>

#include <memory>

#include "capture/capture.hpp"
#include "capture/frame.hpp"
#include "capture/scale.hpp"
#include "percentiles.hpp"
#include "test_windows.hpp"

using namespace velmora;

namespace {

test::TestWindow& game_window() {
  static auto window = std::make_unique<test::TestWindow>(
      std::vector<std::string>{"--title", "Benchmark", "--size", "1280x720", "--pattern", "quadrants"});
  return *window;
}

void capture_at_320(benchmark::State& state, const std::string& target) {
  capture::capture_frame(target, std::nullopt, 320);  // the connection and the redirect, once
  bench::Timings timings;
  for (auto _ : state)
    timings.time([&] { benchmark::DoNotOptimize(capture::capture_frame(target, std::nullopt, 320)); });
  timings.report(state);
}

void BM_CaptureWindow1280x720To320(benchmark::State& state) { capture_at_320(state, game_window().target()); }
BENCHMARK(BM_CaptureWindow1280x720To320)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureDisplayTo320(benchmark::State& state) {
  std::string display = capture::capture_targets().back()["id"];
  capture_at_320(state, display);
}
BENCHMARK(BM_CaptureDisplayTo320)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

// The scaling alone, 1280 × 720 to 320 × 180.
void BM_ScaleAreaAverage(benchmark::State& state) {
  std::vector<std::uint8_t> source(1280 * 720 * 4, 200), out(320 * 180 * 4);
  for (auto _ : state) {
    capture::scale_area_average(source.data(), 1280, 720, out.data(), 320, 180);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ScaleAreaAverage)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
