/*
 * Keeps change counters in sealed shared memory and hands out their slots; when the memory cannot
 * be made, counts read as 0, bumps do nothing and no slot is given.
 */
#include "capture/change_board.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

namespace velmora::capture {

ChangeBoard::ChangeBoard() {
  const int fd = memfd_create("velmora-changes", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return;
  void* memory = MAP_FAILED;
  // The size is set before the seals, which forbid changing it afterwards. With the size fixed, no
  // holder of the descriptor can shrink the memory under a mapping.
  if (ftruncate(fd, static_cast<off_t>(bytes)) == 0 &&
      fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
    memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return;
  }
  fd_ = fd;
  counts_ = static_cast<std::uint64_t*>(memory);
}

ChangeBoard::~ChangeBoard() {
  if (counts_) munmap(counts_, bytes);
  if (fd_ >= 0) close(fd_);
}

std::uint64_t ChangeBoard::count(std::uint32_t slot) const {
  if (!counts_ || slot >= slots) return 0;
  return std::atomic_ref<std::uint64_t>(counts_[slot]).load(std::memory_order_acquire);
}

void ChangeBoard::bump(std::uint32_t slot) {
  if (!counts_ || slot >= slots) return;
  std::atomic_ref<std::uint64_t>(counts_[slot]).fetch_add(1, std::memory_order_acq_rel);
}

std::optional<std::uint32_t> ChangeBoard::take() {
  if (!counts_) return std::nullopt;
  for (std::uint32_t slot = 0; slot < slots; ++slot) {
    if (taken_[slot]) continue;
    taken_[slot] = true;
    return slot;
  }
  return std::nullopt;
}

void ChangeBoard::release(std::uint32_t slot) {
  if (slot >= slots) return;
  // Counted before the slot is freed, so a count of 5 noted by the old holder no longer matches
  // when the next one takes the slot.
  bump(slot);
  taken_[slot] = false;
}

}  // namespace velmora::capture
