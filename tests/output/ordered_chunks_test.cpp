// The ordered fan-out the dump is written with: chunks are consumed in
// order, slots are not overwritten before they are consumed, and an early
// stop ends the work.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "common/ordered_chunks.h"

namespace {

struct Shape {
  unsigned workers;
  unsigned slots;
};

class OrderedChunksTest : public ::testing::TestWithParam<Shape> {};

TEST_P(OrderedChunksTest, ConsumesEveryChunkInOrderFromItsOwnSlot) {
  const size_t count = 1000;
  std::vector<size_t> slotHolds(GetParam().slots + GetParam().workers, ~size_t{0});
  std::vector<size_t> order;
  bool ok = RunChunksInOrder(
      count, GetParam().workers, GetParam().slots,
      [&](size_t chunk, unsigned slot) { slotHolds[slot] = chunk * 3 + 1; },
      [&](size_t chunk, unsigned slot) {
        // The slot still holds this chunk's result: nobody overwrote it.
        EXPECT_EQ(slotHolds[slot], chunk * 3 + 1);
        order.push_back(chunk);
        return true;
      });
  EXPECT_TRUE(ok);
  ASSERT_EQ(order.size(), count);
  for (size_t i = 0; i < count; ++i) EXPECT_EQ(order[i], i);
}

TEST_P(OrderedChunksTest, StopsWhenConsumeSaysSo) {
  std::atomic<size_t> produced{0};
  size_t consumed = 0;
  bool ok = RunChunksInOrder(
      1000, GetParam().workers, GetParam().slots, [&](size_t, unsigned) { ++produced; },
      [&](size_t chunk, unsigned) {
        ++consumed;
        return chunk < 9;
      });
  EXPECT_FALSE(ok);
  EXPECT_EQ(consumed, 10u);
  // Only chunks that fit in the slots beyond the stopping one were made.
  EXPECT_LE(produced.load(), 10u + GetParam().slots + GetParam().workers);
}

INSTANTIATE_TEST_SUITE_P(Shapes, OrderedChunksTest,
                         ::testing::Values(Shape{0, 1}, Shape{1, 1}, Shape{1, 3}, Shape{4, 6},
                                           Shape{4, 2}, Shape{7, 9}));

}  // namespace
