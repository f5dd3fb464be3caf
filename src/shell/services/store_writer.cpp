/*
 * Runs saves and clean-ups one at a time from a queue, or directly in the caller when there is no
 * thread. The public calls queue jobs under the mutex, the loop runs each with the mutex released,
 * and outcomes go back through post_. One condition variable wakes both the loop and wait_idle.
 */
#include "shell/services/store_writer.hpp"

#include <algorithm>

#include "shell/services/store_file.hpp"

namespace velmora::shell::store {

// thread_ is declared last, so the queue, mutex and flags exist before loop() can touch them.
Writer::Writer(Post post) : post_(std::move(post)), thread_([this] { loop(); }) {}

Writer::~Writer() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void Writer::save(const std::string& file, Json values, std::vector<std::string> first, Done done) {
  if (!thread_.joinable()) {
    const Job job{file, true, std::move(values), std::move(first), {}};
    if (done) done(run(job));
    return;
  }
  {
    std::lock_guard guard(mutex_);
    // A save of the file still waiting takes these values instead: it has not begun, so everyone
    // who asked for it hears of the write that holds the latest state.
    auto waiting = std::find_if(jobs_.begin(), jobs_.end(), [&](const Job& j) { return j.save && j.file == file; });
    // The replaced job keeps its place: saves of A, B, then A again leave two jobs, A with the
    // newer values, then B. A job already running has left the queue and is not matched.
    if (waiting != jobs_.end()) {
      waiting->values = std::move(values);
      waiting->first = std::move(first);
      if (done) waiting->done.push_back(std::move(done));
    } else {
      Job job{file, true, std::move(values), std::move(first), {}};
      if (done) job.done.push_back(std::move(done));
      jobs_.push_back(std::move(job));
    }
  }
  changed_.notify_all();
}

void Writer::tidy(const std::string& file) {
  if (!thread_.joinable()) {
    run(Job{file, false, {}, {}, {}});
    return;
  }
  {
    std::lock_guard guard(mutex_);
    jobs_.push_back(Job{file, false, {}, {}, {}});
  }
  changed_.notify_all();
}

bool Writer::wait_idle(std::chrono::milliseconds bound) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, bound, [this] { return jobs_.empty() && !busy_; });
}

std::optional<std::string> Writer::run(const Job& job) {
  try {
    if (job.save)
      save_file(job.file, job.values, job.first);
    else
      remove_stale_temps(job.file);
  } catch (const CommandError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

void Writer::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    // Empty here means stopping; jobs still queued at destruction are run first, so the join waits
    // for them.
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    auto outcome = run(job);
    // Posted before busy_ falls, so once wait_idle returns true the outcomes have been handed to
    // post_, though perhaps not yet heard.
    for (auto& done : job.done) post_([done = std::move(done), outcome] { done(outcome); });
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace velmora::shell::store
