// Per-call timings reported as p50 and p95 (milliseconds) beside Google Benchmark's mean.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace velmora::bench {

// Collects the duration of each timed call and publishes percentiles as benchmark counters. Calls
// to time() append to samples_, and report() sorts it in place, so it belongs after the timing
// loop. With no samples it sets no counters.
class Timings {
 public:
  template <class F>
  void time(F&& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    samples_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }

  void report(benchmark::State& state) {
    if (samples_.empty()) return;
    std::sort(samples_.begin(), samples_.end());
    auto at = [this](double q) {
      // Nearest rank: for 10 samples p95 is ceil(9.5) = 10, so index 9; the clamp keeps a rank of
      // 0 from reaching index -1.
      std::size_t i = static_cast<std::size_t>(std::ceil(q * samples_.size()));
      return samples_[std::clamp<std::size_t>(i, 1, samples_.size()) - 1];
    };
    state.counters["p50_ms"] = benchmark::Counter(at(0.50), benchmark::Counter::kAvgThreads);
    state.counters["p95_ms"] = benchmark::Counter(at(0.95), benchmark::Counter::kAvgThreads);
    state.counters["max_ms"] = benchmark::Counter(samples_.back(), benchmark::Counter::kAvgThreads);
  }

 private:
  std::vector<double> samples_;
};

}  // namespace velmora::bench
