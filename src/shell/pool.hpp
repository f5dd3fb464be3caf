// The blocking pool: a few worker threads for work that must not hold up the main thread.
// Text recognition gets a lane (a pool) of its own with one or two threads: a reading takes
// tens to hundreds of milliseconds and each reading thread uses a recogniser of tens of
// megabytes, so readings neither queue captures behind them nor make more recognisers than
// the consoles can use.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::shell {

// The threads of the reading lane on a machine of `cores` cores: one on one or two cores, two
// otherwise (a console reads at most four times a second).
unsigned reading_lane_threads(unsigned cores);

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);

 private:
  void work();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace velmora::shell
