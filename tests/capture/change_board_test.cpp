// The change board as the page's web process sees it, and the stamp that ends a frame's answer.
#include "capture/change_board.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "capture/frame.hpp"

using namespace velmora::capture;

TEST(ChangeBoard, AnotherMappingSeesEachCountAndCannotResizeTheMemory) {
  ChangeBoard board;
  ASSERT_GE(board.fd(), 0);
  void* mapped = mmap(nullptr, ChangeBoard::bytes, PROT_READ, MAP_SHARED, board.fd(), 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto* seen = static_cast<const std::uint64_t*>(mapped);

  const auto first = board.take(), second = board.take();
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  board.bump(*second);
  board.bump(*second);
  EXPECT_EQ(seen[*first], 0u);
  EXPECT_EQ(seen[*second], 2u);
  EXPECT_EQ(board.count(*second), 2u);

  // A slot given back counts a change, so no frame stamped before passes for the next window.
  board.release(*first);
  EXPECT_EQ(seen[*first], 1u);
  EXPECT_EQ(board.take(), first);

  EXPECT_NE(ftruncate(board.fd(), 0), 0);
  EXPECT_NE(ftruncate(board.fd(), ChangeBoard::bytes * 2), 0);
  munmap(mapped, ChangeBoard::bytes);
}

TEST(ChangeBoard, EverySlotTakenLeavesNoneAndCountsOutsideTheBoardAreNone) {
  ChangeBoard board;
  for (std::size_t i = 0; i < ChangeBoard::slots; ++i) ASSERT_TRUE(board.take());
  EXPECT_FALSE(board.take());
  board.bump(ChangeBoard::slots);
  EXPECT_EQ(board.count(ChangeBoard::slots), 0u);
}

TEST(FrameStamp, EndsTheAnswerAsSlotThenCountLittleEndianAndNoStampAsTheLargestSlot) {
  std::vector<std::uint8_t> out(kStampBytes);
  write_stamp(out.data(), FrameStamp{0x04030201, 0x0c0b0a0908070605});
  EXPECT_EQ(out, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  write_stamp(out.data(), std::nullopt);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}));
}
