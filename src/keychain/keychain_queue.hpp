// The keychain calls of the page, off the main thread: they run one at a time, in the order they
// came, on a thread of their own, so the window keeps drawing and the clock keeps ticking while
// the keyring works or shows its unlock prompt.
//
// Every call is answered within its bound, counted from when it came: when the keyring has not
// answered by then (an unlock prompt nobody answers, a keyring service that hangs), the call is
// cancelled and answers `no_answer_text`; a call still waiting for its turn then is answered so
// and never runs.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/reply.hpp"

namespace velmora::keychain {

inline constexpr std::chrono::milliseconds default_bound{30'000};

class KeychainQueue {
 public:
  explicit KeychainQueue(std::chrono::milliseconds bound = default_bound);
  KeychainQueue(const KeychainQueue&) = delete;
  KeychainQueue& operator=(const KeychainQueue&) = delete;
  // Lets the running call finish (or reach its bound) and answers the waiting ones.
  ~KeychainQueue();

  // Runs `call` in its turn; it answers through `reply` and may find the call's cancellable with
  // `current_cancellable`. `reply` gets `no_answer_text` instead when the bound passes first.
  void submit(const core::ReplyPtr& reply, std::function<void()> call);

 private:
  struct Job;
  void work();
  void watch();

  const std::chrono::milliseconds m_bound;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::shared_ptr<Job>> m_waiting;
  std::shared_ptr<Job> m_running;
  bool m_stopping = false;
  std::thread m_worker;
  std::thread m_watchdog;
};

// The cancellable of the keychain call running on this thread, or null outside the queue.
GCancellable* current_cancellable();

}  // namespace velmora::keychain
