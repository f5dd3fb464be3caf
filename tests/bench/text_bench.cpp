// read_text on a 320 × 180 game screen: the first call of a thread (the engine starts) and
// later calls, alone and four at once.
#include <benchmark/benchmark.h>

#include <thread>

#include "percentiles.hpp"
#include "screens.hpp"
#include "text/text.hpp"

using namespace velmora;

namespace {

const test::Screen& screen() {
  static const test::Screen s = test::render_screen("Wild PIDGEY appeared!", 320, test::TextBox::dark);
  return s;
}

void BM_ReadTextCold(benchmark::State& state) {
  bench::Timings timings;
  for (auto _ : state) {
    // A new thread has no engine yet: this is the first reading of a worker thread.
    std::thread([&] { timings.time([&] { benchmark::DoNotOptimize(text::read_text(screen().bytes)); }); }).join();
  }
  timings.report(state);
}
BENCHMARK(BM_ReadTextCold)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadTextWarm(benchmark::State& state) {
  const auto& bytes = screen().bytes;
  text::read_text(bytes);  // this thread's engine
  bench::Timings timings;
  for (auto _ : state) timings.time([&] { benchmark::DoNotOptimize(text::read_text(bytes)); });
  timings.report(state);
}
BENCHMARK(BM_ReadTextWarm)->Iterations(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadTextWarm)->Iterations(50)->Threads(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
