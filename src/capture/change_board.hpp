// The change board: one counter for each watched window, in shared memory that the page's web
// process maps read-only. A counter goes up whenever the X server reports its window changed
// (x11_changes.hpp); a frame carries the count its window had when it was taken (its stamp), so
// the page can tell, without asking the shell, that a window is still as its last frame shows it
// and that frame will do again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace velmora::capture {

// What a frame of a window carries: the window's counter on the board and its count when the
// frame was taken. The frame shows the window as it is while the counter still holds that count.
struct FrameStamp {
  std::uint32_t slot = 0;
  std::uint64_t count = 0;
};

class ChangeBoard {
 public:
  static constexpr std::size_t slots = 256;
  static constexpr std::size_t bytes = slots * sizeof(std::uint64_t);

  // The board in sealed shared memory (it can be neither shrunk nor grown), every count 0. A
  // board that could not be made has no memory: fd() is -1 and counts stay 0.
  ChangeBoard();
  ~ChangeBoard();
  ChangeBoard(const ChangeBoard&) = delete;
  ChangeBoard& operator=(const ChangeBoard&) = delete;

  // The memory's descriptor, to hand to another process; -1 when there is none.
  int fd() const { return fd_; }
  bool usable() const { return counts_ != nullptr; }

  // The slot's count now; any thread.
  std::uint64_t count(std::uint32_t slot) const;
  // One change more for the slot; any thread.
  void bump(std::uint32_t slot);

  // A free slot, taken; nothing when every slot is taken or the board is not usable. A slot is
  // given back with release() (which counts a change, so a frame stamped before never passes
  // for the window the slot stands for next). Slots are taken and released by one owner (the
  // tracker of changes, under its lock).
  std::optional<std::uint32_t> take();
  void release(std::uint32_t slot);

 private:
  int fd_ = -1;
  std::uint64_t* counts_ = nullptr;
  bool taken_[slots] = {};
};

}  // namespace velmora::capture
