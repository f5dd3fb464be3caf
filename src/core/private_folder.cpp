#include "core/private_folder.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/handles.hpp"

namespace velmora::core {

namespace {

// Folders are opened only as places to open, make and rename things in, never followed as links.
constexpr int folder_flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Only `uid` and root can change what the folder holds: it is owned by one of them and nobody
// else may write into it, or it is sticky (others cannot move or remove what is not theirs).
bool guarded(const struct stat& st, uid_t uid) {
  const bool owner_ok = st.st_uid == uid || st.st_uid == 0;
  const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  return S_ISDIR(st.st_mode) && owner_ok && (!others_write || (st.st_mode & S_ISVTX) != 0);
}

// Owned by `uid`, and nobody else may write into it or over it.
bool private_to(const struct stat& st, uid_t uid) {
  return st.st_uid == uid && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens `resolved` (absolute, without links) one folder at a time from the root, each one
// checked as it was opened. Answers the last folder, or -1 with `why` set.
int open_guarded(const std::string& resolved, uid_t uid, std::string& why) {
  core::UniqueFd at(open("/", folder_flags));
  std::string walked = "/";
  std::size_t pos = 0;
  for (;;) {
    struct stat st {};
    if (at.get() < 0 || fstat(at.get(), &st) != 0) {
      why = errno_text(walked);
      return -1;
    }
    if (!guarded(st, uid)) {
      why = walked + " can be changed by other users";
      return -1;
    }
    while (pos < resolved.size() && resolved[pos] == '/') ++pos;
    if (pos >= resolved.size()) return at.release();
    const std::size_t end = std::min(resolved.find('/', pos), resolved.size());
    const std::string part = resolved.substr(pos, end - pos);
    pos = end;
    walked = resolved.substr(0, end);
    const int next = openat(at.get(), part.c_str(), folder_flags);
    const int error = errno;
    at.reset(next);
    errno = error;
  }
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

bool plain_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

std::optional<PrivateFolder> PrivateFolder::open(const std::string& base, const std::string& name, std::string& why) {
  if (!plain_name(name)) {
    why = "\"" + name + "\" is not a folder name";
    return std::nullopt;
  }
  const uid_t uid = geteuid();
  const core::Owned<char, std::free> real(realpath(base.c_str(), nullptr));
  if (!real) {
    why = errno_text(base);
    return std::nullopt;
  }
  const std::string resolved = real.get();
  core::UniqueFd parent(open_guarded(resolved, uid, why));
  if (parent.get() < 0) return std::nullopt;
  const std::string path = (resolved == "/" ? "" : resolved) + "/" + name;
  if (mkdirat(parent.get(), name.c_str(), 0700) != 0 && errno != EEXIST) {
    why = errno_text(path);
    return std::nullopt;
  }
  core::UniqueFd folder(openat(parent.get(), name.c_str(), folder_flags));
  struct stat st {};
  if (folder.get() < 0 || fstat(folder.get(), &st) != 0 || !S_ISDIR(st.st_mode) || !private_to(st, uid)) {
    why = path + " is not a folder that only this user can write";
    return std::nullopt;
  }
  return PrivateFolder(std::move(folder), path);
}

bool PrivateFolder::holds(const std::string& name, std::span<const std::uint8_t> bytes) const {
  core::UniqueFd file(openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (file.get() < 0 || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || !private_to(st, geteuid()) ||
      static_cast<std::size_t>(st.st_size) != bytes.size())
    return false;
  std::vector<std::uint8_t> buffer(std::size_t{64} * 1024);
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || at + static_cast<std::size_t>(n) > bytes.size()) return false;
    if (std::memcmp(buffer.data(), bytes.data() + at, static_cast<std::size_t>(n)) != 0) return false;
    at += static_cast<std::size_t>(n);
  }
  char extra;
  return read(file.get(), &extra, 1) == 0;
}

UniqueFd PrivateFolder::create_aside(std::string& name, std::string& why) const {
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", g_random_int());
    name = ".velmora-" + std::string(suffix);
    core::UniqueFd out(openat(fd_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() >= 0) return out;
    if (errno != EEXIST) {
      why = errno_text(path_);
      return core::UniqueFd();
    }
  }
  why = path_ + " is full of stray files";
  return core::UniqueFd();
}

bool PrivateFolder::write_file(const std::string& name, std::span<const std::uint8_t> bytes, mode_t mode,
                               std::string& why) const {
  if (!plain_name(name)) {
    why = "\"" + name + "\" is not a file name";
    return false;
  }
  if (holds(name, bytes)) return true;
  const std::string file = path_ + "/" + name;
  // Written aside, then moved over whatever was there.
  std::string temp;
  core::UniqueFd out = create_aside(temp, why);
  if (out.get() < 0) return false;
  if (!write_all(out.get(), bytes) || fchmod(out.get(), mode & S_IRWXU) != 0 ||
      renameat(fd_.get(), temp.c_str(), fd_.get(), name.c_str()) != 0) {
    why = errno_text(file);
    unlinkat(fd_.get(), temp.c_str(), 0);
    return false;
  }
  return true;
}

UniqueFd PrivateFolder::write_unnamed(std::span<const std::uint8_t> bytes, mode_t mode, std::string& why) const {
  std::string name;
  core::UniqueFd out = create_aside(name, why);
  if (out.get() < 0) return out;
  // Only this user can make or remove names in the folder, and the name is gone before a byte is
  // written: what is loaded from the descriptor is what was written to it.
  if (unlinkat(fd_.get(), name.c_str(), 0) != 0 || !write_all(out.get(), bytes) ||
      fchmod(out.get(), mode & S_IRWXU) != 0) {
    why = errno_text(path_);
    return core::UniqueFd();
  }
  return out;
}

}  // namespace velmora::core
