#include "shell/extension/doorbell.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace velmora::shell::page_extension {

Doorbell::Doorbell() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Doorbell::~Doorbell() {
  armed_.store(false);
  if (fd_ >= 0) close(fd_);
}

bool Doorbell::ring() {
  if (!armed_.load()) return false;
  const std::uint64_t one = 1;
  ssize_t n;
  do n = write(fd_, &one, sizeof one);
  while (n < 0 && errno == EINTR);
  // A full counter (never in practice) means rings are waiting anyway.
  return n == sizeof one || errno == EAGAIN;
}

}  // namespace velmora::shell::page_extension
