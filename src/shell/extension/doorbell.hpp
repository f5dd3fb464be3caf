// The clock's doorbell: an event counter (eventfd) shared with the page extension of window
// main's web process. The clock ticker rings it from its own thread; the extension, woken on its
// main loop, hands the page one `clock` for however many rings it found. Nothing else in either
// process wakes for a tick: no message through WebKit's connection threads, no main-thread hop in
// the shell. Rings that find the last one not yet taken merge into it, so ticks never pile up.
#pragma once

#include <atomic>

namespace velmora::shell::page_extension {

class Doorbell {
 public:
  Doorbell();
  ~Doorbell();
  Doorbell(const Doorbell&) = delete;
  Doorbell& operator=(const Doorbell&) = delete;

  // The counter's descriptor to hand to the extension; -1 when none could be made.
  int fd() const { return fd_; }
  // Whether rings reach a page that listens (set on the main thread as listeners come and go).
  void arm(bool armed) { armed_.store(armed && fd_ >= 0); }
  bool armed() const { return armed_.load(); }
  // One ring, from any thread; false (and nothing rung) while not armed.
  bool ring();

 private:
  int fd_ = -1;
  std::atomic<bool> armed_{false};
};

}  // namespace velmora::shell::page_extension
