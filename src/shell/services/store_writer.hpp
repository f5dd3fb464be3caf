// The settings store's writes, on a thread of their own, so the thread that asks for them (the
// main thread, with the tray, the hotkeys and the page) never waits on the disk: a disk that hangs
// holds up only the writes. A save of a file that has not begun yet is replaced by a later save of
// the same file (the latest state wins; each save writes the whole file, atomically), and every
// caller of either hears the outcome of the write that holds its values. No display needed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/core_names.hpp"

namespace velmora::shell::store {

class Writer {
 public:
  // A write's outcome: nothing when it is on disk, else the text that says why not.
  using Done = std::function<void(const std::optional<std::string>& error)>;
  // Hands an outcome to the thread that owns the store.
  using Post = std::function<void(std::function<void()>)>;

  // Writes at once on the caller's thread, each outcome told before the call returns (for tools
  // and tests that have no thread to spare).
  Writer() = default;
  // Writes on a thread of its own; outcomes reach the owner through `post`.
  explicit Writer(Post post);
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Writes `values` to `file` as save_file does, once the writes asked for before it have ended.
  void save(const std::string& file, Json values, std::vector<std::string> first, Done done);
  // Removes what saves killed half-way left next to `file` (remove_stale_temps), in turn.
  void tidy(const std::string& file);
  // Waits until every write asked for so far has ended, at most `bound`: false when one still
  // holds (a disk that hangs).
  bool wait_idle(std::chrono::milliseconds bound);

 private:
  struct Job {
    std::string file;
    bool save = true;  // else tidy
    Json values;
    std::vector<std::string> first;
    std::vector<Done> done;
  };
  void loop();
  static std::optional<std::string> run(const Job& job);

  Post post_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velmora::shell::store
