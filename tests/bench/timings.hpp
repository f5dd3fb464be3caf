// Per-call timings of a benchmark run by hand: median and p95 in milliseconds, and the line that
// sets a measured path beside its floor.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace velmora::bench {

class Timings {
 public:
  template <class F>
  void time(F&& call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    samples_.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }

  // A sample measured elsewhere (another process).
  void add(double ms) { samples_.push_back(ms); }

  double at(double q) const {
    if (samples_.empty()) return 0;
    std::vector<double> s = samples_;
    std::sort(s.begin(), s.end());
    auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(s.size())));
    return s[std::clamp<std::size_t>(i, 1, s.size()) - 1];
  }
  double median() const { return at(0.5); }
  std::size_t count() const { return samples_.size(); }

 private:
  std::vector<double> samples_;
};

// "<name>  floor p50 … p95 …  | path p50 … p95 …  | ratio …" (ratio of the medians).
inline void print_against_floor(const std::string& name, const Timings& floor, const Timings& path) {
  std::printf("%-38s floor p50 %7.3f ms  p95 %7.3f ms | velmora p50 %7.3f ms  p95 %7.3f ms | ratio %5.2f (%zu calls)\n",
              name.c_str(), floor.median(), floor.at(0.95), path.median(), path.at(0.95),
              floor.median() > 0 ? path.median() / floor.median() : 0.0, path.count());
}

}  // namespace velmora::bench
