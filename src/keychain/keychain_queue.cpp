/*
 * Runs keyring calls on a worker thread while a watchdog thread keeps their deadlines. `submit`
 * queues a Job, `work` moves one at a time into m_running and calls it with the mutex released,
 * and `watch` scans both places for jobs that are overdue. m_mutex guards the queue, m_running,
 * m_stopping and each job's answered_late; m_changed wakes both threads.
 */
#include "keychain/keychain_queue.hpp"

#include <string>

#include "core/handles.hpp"
#include "keychain/keychain_text.hpp"

namespace velmora::keychain {

namespace {

// Set only around a job's call on the worker. It borrows the pointer; the worker's own shared_ptr
// to the job keeps the object alive.
thread_local GCancellable* t_cancellable = nullptr;

}  // namespace

GCancellable* current_cancellable() { return t_cancellable; }

struct KeychainQueue::Job {
  core::ReplyPtr reply;
  std::function<void()> call;
  std::chrono::steady_clock::time_point deadline;
  core::GObjectPtr<GCancellable> cancellable{g_cancellable_new()};
  bool answered_late = false;  // the bound passed: the reply has its answer already
};

KeychainQueue::KeychainQueue(std::chrono::milliseconds bound) : m_bound(bound) {
  m_worker = std::thread([this] { work(); });
  m_watchdog = std::thread([this] { watch(); });
}

KeychainQueue::~KeychainQueue() {
  {
    std::lock_guard guard(m_mutex);
    m_stopping = true;
  }
  m_changed.notify_all();
  // The watchdog doesn't leave while m_running is set, so a call that hangs during shutdown is
  // still cancelled at its deadline.
  m_worker.join();
  m_watchdog.join();
}

void KeychainQueue::submit(const core::ReplyPtr& reply, std::function<void()> call) {
  auto job = std::make_shared<Job>();
  job->reply = reply;
  job->call = std::move(call);
  job->deadline = std::chrono::steady_clock::now() + m_bound;
  {
    std::lock_guard guard(m_mutex);
    m_waiting.push_back(std::move(job));
  }
  m_changed.notify_all();
}

void KeychainQueue::work() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
      // The wait also ends on stopping, so an empty queue here means stop; jobs still queued are
      // drained first.
      if (m_waiting.empty()) return;
      job = m_waiting.front();
      m_waiting.pop_front();
      if (job->answered_late) continue;
      if (m_stopping) {
        job->reply->error(std::string(no_answer_text));
        continue;
      }
      // Set under the same lock as the pop, so the watchdog never finds the job in neither place.
      m_running = job;
    }
    m_changed.notify_all();
    t_cancellable = job->cancellable.get();
    try {
      job->call();
    } catch (...) {
      // An exception leaving the thread's function would end the process.
      job->reply->error(std::string(no_answer_text));
    }
    t_cancellable = nullptr;
    {
      std::lock_guard guard(m_mutex);
      m_running.reset();
    }
    m_changed.notify_all();
  }
}

// Answers every call whose bound has passed, and cancels the running one's keyring work.
void KeychainQueue::watch() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_stopping && !m_running && m_waiting.empty()) return;
    auto now = std::chrono::steady_clock::now();
    // The longest sleep when nothing is due; `submit` wakes the watchdog, which then works out the
    // time afresh. With jobs due in 5 and 12 seconds, it sleeps 5.
    auto next = now + std::chrono::hours(1);
    auto due = [&](const std::shared_ptr<Job>& job) {
      if (!job || job->answered_late) return;
      if (job->deadline <= now) {
        // Marked before answering, so later scans skip the job and the worker drops it if it is
        // still queued.
        job->answered_late = true;
        job->reply->error(std::string(no_answer_text));
        g_cancellable_cancel(job->cancellable.get());
      } else if (job->deadline < next) {
        next = job->deadline;
      }
    };
    due(m_running);
    for (auto& job : m_waiting) due(job);
    if (m_stopping && !m_running && m_waiting.empty()) return;
    m_changed.wait_until(lock, next);
  }
}

}  // namespace velmora::keychain
