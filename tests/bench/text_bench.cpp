// read_text on a 320 × 180 game screen, beside its floor measured in the same run: a bare
// recogniser call (an engine with the same settings, the decoded picture read as it is). Cold:
// the first reading of a fresh process, which starts an engine, beside a bare engine started
// and reading once in a fresh process (each sample in a child process of its own). Warm: later
// readings, beside later bare calls. Then four readings at once, which share at most two engines.
//
//   build/tests/bench/velmora_text_bench [warm calls] [cold runs]
#include <leptonica/allheaders.h>
#include <sys/wait.h>
#include <tesseract/baseapi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bare_recogniser.hpp"
#include "screens.hpp"
#include "text/engine.hpp"
#include "text/text.hpp"
#include "timings.hpp"

using namespace velmora;

namespace {

// The time `work` takes as the first thing a new process does, in milliseconds (negative when
// it failed).
template <class Work>
double in_new_process(Work work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    bench::Timings t;
    double ms = -1;
    try {
      t.time(work);
      ms = t.median();
    } catch (...) {
    }
    (void)!write(fds[1], &ms, sizeof ms);
    _exit(0);
  }
  close(fds[1]);
  double ms = -1;
  if (read(fds[0], &ms, sizeof ms) != sizeof ms) ms = -1;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const int warm_calls = argc > 1 ? std::atoi(argv[1]) : 60;
  const int cold_runs = argc > 2 ? std::atoi(argv[2]) : 8;
  const auto screen = test::render_screen("Wild PIDGEY appeared!", 320, test::TextBox::dark);
  const auto& bytes = screen.bytes;

  // Before this process starts any engine, so every child starts from nothing; the app's and the
  // bare first readings take turns, so both meet the same load.
  bench::Timings cold, cold_floor;
  for (int i = 0; i < cold_runs; ++i) {
    const double ms = in_new_process([&] { text::read_text(bytes); });
    const double bare_ms = in_new_process([&] {
      bench::BareRecogniser bare;
      bare.read(bytes);
    });
    if (ms >= 0 && bare_ms >= 0) {
      cold.add(ms);
      cold_floor.add(bare_ms);
    } else {
      std::fprintf(stderr, "a cold reading failed\n");
    }
  }

  bench::BareRecogniser bare;
  bare.read(bytes);
  text::read_text(bytes);  // the process's first engine
  bench::Timings floor, warm;
  for (int i = 0; i < warm_calls; ++i) {
    floor.time([&] { bare.read(bytes); });
    warm.time([&] { text::read_text(bytes); });
  }
  bench::print_against_floor("cold first read_text 320x180", cold_floor, cold);
  bench::print_against_floor("warm read_text 320x180", floor, warm);

  // Four callers at once share the process's engines.
  bench::Timings together;
  std::mutex mutex;
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < warm_calls / 4; ++i) {
        bench::Timings one;
        one.time([&] { text::read_text(bytes); });
        std::lock_guard lock(mutex);
        together.add(one.median());
      }
    });
  for (auto& t : threads) t.join();
  std::printf("%-38s p50 %7.3f ms  p95 %7.3f ms; engines made %zu (at most %zu)\n", "4 callers at once",
              together.median(), together.at(0.95), text::engines().made(), text::kMostEngines);
  return 0;
}
