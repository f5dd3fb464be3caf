#include "shell/extension/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "shell/extension/protocol.hpp"

namespace velmora::shell::page_extension {

namespace {

struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
};

std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Owned by `uid`, and nobody else may write into it or over it.
bool private_to(const struct stat& st, uid_t uid) {
  return st.st_uid == uid && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The first 16 hex digits of the bytes' SHA-256.
std::string digest_of(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> sum(g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
  g_checksum_update(sum.get(), bytes.data(), static_cast<gssize>(bytes.size()));
  return std::string(g_checksum_get_string(sum.get())).substr(0, 16);
}

// Whether the file at `path` is a plain file of ours holding exactly `bytes`.
bool holds(const std::string& path, std::span<const std::uint8_t> bytes, uid_t uid) {
  Fd file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (file.fd < 0 || fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || !private_to(st, uid) ||
      static_cast<std::size_t>(st.st_size) != bytes.size())
    return false;
  std::vector<std::uint8_t> buffer(std::size_t{64} * 1024);
  std::size_t at = 0;
  while (at < bytes.size()) {
    ssize_t n = read(file.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || at + static_cast<std::size_t>(n) > bytes.size()) return false;
    if (std::memcmp(buffer.data(), bytes.data() + at, static_cast<std::size_t>(n)) != 0) return false;
    at += static_cast<std::size_t>(n);
  }
  char extra;
  return read(file.fd, &extra, 1) == 0;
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

}  // namespace

bool only_user_can_write(const std::string& path, uid_t uid, std::string& why) {
  std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), std::free);
  if (!real) {
    why = errno_text(path);
    return false;
  }
  std::string at = real.get();
  for (;;) {
    struct stat st {};
    if (lstat(at.c_str(), &st) != 0) {
      why = errno_text(at);
      return false;
    }
    const bool owner_ok = st.st_uid == uid || st.st_uid == 0;
    const bool others_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!S_ISDIR(st.st_mode) || !owner_ok || (others_write && !(st.st_mode & S_ISVTX))) {
      why = at + " can be changed by other users";
      return false;
    }
    if (at == "/") return true;
    const auto slash = at.find_last_of('/');
    at = slash == 0 ? "/" : at.substr(0, slash);
  }
}

std::optional<std::string> write_extension(const std::string& base, std::span<const std::uint8_t> bytes,
                                           std::string& why) {
  const uid_t uid = geteuid();
  if (!only_user_can_write(base, uid, why)) return std::nullopt;
  // WebKit loads every shared object in the folder: it holds ours alone, and only we can add one.
  const std::string folder = base + "/velmora-page-" + digest_of(bytes);
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = errno_text(folder);
    return std::nullopt;
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !private_to(st, uid)) {
    why = folder + " is not a folder that only this user can write";
    return std::nullopt;
  }
  const std::string file = folder + "/" + file_name;
  if (holds(file, bytes, uid)) return folder;

  // Written aside (a name WebKit does not load), then moved over whatever was there.
  std::string temp = folder + "/.velmora-page-XXXXXX";
  Fd out(mkostemp(temp.data(), O_CLOEXEC));
  if (out.fd < 0) {
    why = errno_text(folder);
    return std::nullopt;
  }
  const bool written = write_all(out.fd, bytes) && fchmod(out.fd, 0400) == 0;
  if (!written || rename(temp.c_str(), file.c_str()) != 0) {
    why = errno_text(file);
    unlink(temp.c_str());
    return std::nullopt;
  }
  return folder;
}

bool install(WebKitWebContext* context, std::string_view app_origin) {
  std::string why;
  std::optional<std::string> folder;
  const auto bytes = embedded();
  if (bytes.empty())
    why = "the executable carries none";
  else
    folder = write_extension(g_get_user_runtime_dir(), bytes, why);
  if (!folder) {
    std::fprintf(stderr, "Velmora: the page extension is not used (%s); frames reach the page the slower way.\n",
                 why.c_str());
    std::fflush(stderr);
    return false;
  }
  webkit_web_context_set_web_extensions_directory(context, folder->c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                 g_variant_new_string(std::string(app_origin).c_str()));
  return true;
}

}  // namespace velmora::shell::page_extension
