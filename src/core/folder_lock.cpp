#include "core/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace velmora::folder_lock {

namespace {

std::string lock_path(const std::string& folder) { return folder + "/" + file_name; }

// Makes the folder and its parents as needed (the folder itself 0700).
bool make_folder(const std::string& folder) {
  std::string path;
  std::stringstream parts(folder);
  std::string part;
  if (!folder.empty() && folder[0] == '/') path = "/";
  while (std::getline(parts, part, '/')) {
    if (part.empty()) continue;
    path += part;
    if (mkdir(path.c_str(), path.size() == folder.size() ? 0700 : 0755) != 0 && errno != EEXIST) return false;
    path += "/";
  }
  return true;
}

bool same_file(int fd, const std::string& path) {
  struct stat by_fd {};
  struct stat by_path {};
  return fstat(fd, &by_fd) == 0 && stat(path.c_str(), &by_path) == 0 && by_fd.st_dev == by_path.st_dev &&
         by_fd.st_ino == by_path.st_ino;
}

}  // namespace

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

FolderLock::Taking FolderLock::take(const std::string& folder) {
  if (!make_folder(folder))
    return {Outcome::failed, std::nullopt, "couldn't make the data folder " + folder + ": " + std::strerror(errno)};
  const std::string path = lock_path(folder);
  // O_NOFOLLOW: a link planted in the folder is not followed to some other file.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return {Outcome::failed, std::nullopt, "couldn't open " + path + ": " + std::strerror(errno)};
  FolderLock lock(fd);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return {Outcome::held_elsewhere, std::nullopt, {}};
    return {Outcome::failed, std::nullopt, "couldn't lock " + path + ": " + std::strerror(errno)};
  }
  return {Outcome::taken, std::move(lock), {}};
}

std::optional<FolderLock> FolderLock::adopt(const std::string& folder) {
  const char* named = std::getenv(fd_variable);
  if (!named) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long fd = std::strtol(named, &end, 10);
  const bool number = errno == 0 && end != named && *end == '\0' && fd >= 0 && fd < 1 << 20;
  unsetenv(fd_variable);
  if (!number || fcntl(static_cast<int>(fd), F_GETFD) < 0) return std::nullopt;
  FolderLock lock(static_cast<int>(fd));
  fcntl(lock.fd(), F_SETFD, FD_CLOEXEC);
  // Held by this open file already, so the lock is confirmed at once; any other answer means the
  // descriptor is not the lock it is said to be.
  if (!same_file(lock.fd(), lock_path(folder)) || flock(lock.fd(), LOCK_EX | LOCK_NB) != 0) {
    // Not ours to close: whatever it is stays as it was, only not across a later exec.
    lock.release();
    return std::nullopt;
  }
  return lock;
}

std::optional<pid_t> holder(const std::string& folder) {
  struct stat file {};
  if (stat(lock_path(folder).c_str(), &file) != 0) return std::nullopt;
  std::ifstream locks("/proc/locks");
  std::string line;
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a waiter's line has "->" after the number.
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, device;
    long pid = 0;
    if (!(fields >> number >> kind) || kind == "->" || kind != "FLOCK") continue;
    if (!(fields >> mode >> access >> pid >> device)) continue;
    unsigned major_id = 0, minor_id = 0;
    unsigned long long inode = 0;
    if (std::sscanf(device.c_str(), "%x:%x:%llu", &major_id, &minor_id, &inode) != 3) continue;
    if (major_id == major(file.st_dev) && minor_id == minor(file.st_dev) && inode == file.st_ino && pid > 0)
      return static_cast<pid_t>(pid);
  }
  return std::nullopt;
}

std::string keep_across_exec(int fd) {
  if (fd < 0) return {};
  const int flags = fcntl(fd, F_GETFD);
  if (flags < 0 || fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) != 0) return {};
  return std::string(fd_variable) + "=" + std::to_string(fd);
}

void close_on_exec(int fd) {
  if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace velmora::folder_lock
