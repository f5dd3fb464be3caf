// The app's claim on its data folder: an exclusive lock (flock) on a file of its own in the folder,
// taken before the app runs and held for its whole life. The kernel lets go of it when the process
// ends, however it ends (a crash, kill -9, a power cut), so a lock that is held means an app that
// runs: two apps never share one folder's settings file and count queue. The file itself is never
// written, so taking the lock needs no disk write; who holds it is read from /proc/locks. No
// display or bus needed.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace velmora::folder_lock {

// The lock file's name in the data folder. It is never replaced (a lock on the settings file would
// stay on the old file once a save renames a new one over it).
inline constexpr const char* file_name = "velmora.lock";

// The environment variable through which velmora, starting itself again (exec), hands the lock's
// descriptor to the new start; the launcher reads and removes it first thing.
inline constexpr const char* fd_variable = "VELMORA_LOCK_FD";

class FolderLock {
 public:
  enum class Outcome {
    taken,           // this process holds the folder now
    held_elsewhere,  // another process holds it
    failed,          // no lock could be had (no folder, no file): `error` says why
  };
  struct Taking;

  // Tries once, without waiting: makes the folder (0700) and the lock file (0600) when missing.
  static Taking take(const std::string& folder);

  // The lock this process held before it started itself again, named by fd_variable (which it
  // removes); nothing when there is none, or when the descriptor is not a held lock on `folder`'s
  // lock file.
  static std::optional<FolderLock> adopt(const std::string& folder);

  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  int fd() const { return fd_; }
  // Gives up the descriptor without letting go of the lock: it is held as long as the process
  // keeps the descriptor open (the app, to the end).
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

struct FolderLock::Taking {
  Outcome outcome;
  std::optional<FolderLock> lock;  // when taken
  std::string error;               // when failed
};

// The process that holds `folder`'s lock, as /proc/locks tells; nothing when it is free or the
// holder cannot be told.
std::optional<pid_t> holder(const std::string& folder);

// Keeps the lock of descriptor `fd` across this process's next exec: clears its close-on-exec flag
// and answers the environment entry that names it (fd_variable=<fd>) for the new start. Empty, and
// nothing done, for a negative `fd`.
std::string keep_across_exec(int fd);

// An exec that failed: the descriptor is closed on exec again, so no program this process starts
// holds the folder.
void close_on_exec(int fd);

}  // namespace velmora::folder_lock
