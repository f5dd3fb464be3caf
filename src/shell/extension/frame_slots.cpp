/*
 * Lends fixed-size blocks of shared memory to callers that fill them with a frame. lend() reserves
 * a slot under the mutex but fills it after letting go, so a long copy does not hold up other
 * threads; the lent flag alone keeps the slot to its caller meanwhile. Slots are reused after
 * give_back() and unmapped only in the destructor.
 */
#include "shell/extension/frame_slots.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace velmora::shell::page_extension {

FrameSlots::~FrameSlots() {
  for (auto& slot : slots_) {
    munmap(slot.memory, slot_bytes);
    close(slot.fd);
  }
}

std::optional<FrameSlots::Lent> FrameSlots::lend(std::span<const std::uint8_t> data) {
  return lend(data.size(), [&](std::uint8_t* memory) {
    if (!data.empty()) std::memcpy(memory, data.data(), data.size());
  });
}

std::optional<FrameSlots::Lent> FrameSlots::lend(std::size_t size, const std::function<void(std::uint8_t*)>& fill) {
  if (size > slot_bytes) return std::nullopt;
  Slot chosen{};
  {
    std::lock_guard lock(mutex_);
    for (auto& slot : slots_) {
      if (!slot.lent) {
        slot.lent = true;
        // Taken as a copy, because another thread's push_back may move the vector's elements once
        // the lock is released.
        chosen = slot;
        break;
      }
    }
    if (!chosen.memory) {
      if (slots_.size() >= max_slots) return std::nullopt;
      // The web process gets the descriptor: sealed, so it can neither shrink the memory under
      // the shell's writes nor grow it.
      int fd = memfd_create("velmora-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
      if (fd < 0) return std::nullopt;
      void* memory = MAP_FAILED;
      // The size is set before the seals, which would refuse the change from zero to slot_bytes.
      if (ftruncate(fd, static_cast<off_t>(slot_bytes)) == 0 &&
          fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        memory = mmap(nullptr, slot_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (memory == MAP_FAILED) {
        close(fd);
        return std::nullopt;
      }
      chosen = Slot{next_id_++, fd, static_cast<std::uint8_t*>(memory), true};
      slots_.push_back(chosen);
    }
  }
  // The slot is this caller's alone until it is given back.
  try {
    fill(chosen.memory);
  } catch (...) {
    // give_back() locks the mutex itself, so the fill has to stay outside the locked block above.
    give_back(chosen.id);
    throw;
  }
  return Lent{chosen.id, chosen.fd, size};
}

void FrameSlots::give_back(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  for (auto& slot : slots_)
    if (slot.id == id) slot.lent = false;
}

void FrameSlots::give_back_all() {
  std::lock_guard lock(mutex_);
  for (auto& slot : slots_) slot.lent = false;
}

}  // namespace velmora::shell::page_extension
