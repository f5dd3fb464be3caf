// Shared memory that carries frames to the page extension. A frame sent in a WebKit message is
// copied several times on its way, each time into fresh memory; instead the shell writes it into
// one of a few slots of shared memory that the web process keeps mapped, and the message only
// names the slot. A slot is lent until the extension gives it back (with its next call), so a
// frame is never overwritten before the page has its copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace velmora::shell::page_extension {

class FrameSlots {
 public:
  // Room of every slot: the largest frame (640 wide, 2048 high). Only the pages a frame touches
  // take memory.
  static constexpr std::size_t slot_bytes = 8 + 640u * 2048u * 4u;
  static constexpr std::size_t max_slots = 16;

  struct Lent {
    std::uint32_t id;
    int fd;  // the slot's memory (sealed against resizing), owned by the slots
    std::size_t size;
  };

  FrameSlots() = default;
  ~FrameSlots();
  FrameSlots(const FrameSlots&) = delete;
  FrameSlots& operator=(const FrameSlots&) = delete;

  // Copies `data` into a free slot (a new one when none is free) and lends it; nothing when the
  // data does not fit, every slot is lent or no shared memory can be made. Any thread.
  std::optional<Lent> lend(std::span<const std::uint8_t> data);
  // The same for `size` bytes that `fill` writes into the slot itself (which is given back when
  // it throws).
  std::optional<Lent> lend(std::size_t size, const std::function<void(std::uint8_t*)>& fill);
  // The slot is free again; unknown or free ids are ignored.
  void give_back(std::uint32_t id);
  // Every slot is free again (the web process that held them has gone).
  void give_back_all();

 private:
  struct Slot {
    std::uint32_t id;
    int fd;
    std::uint8_t* memory;
    bool lent;
  };
  std::mutex mutex_;
  std::vector<Slot> slots_;
  std::uint32_t next_id_ = 1;
};

}  // namespace velmora::shell::page_extension
