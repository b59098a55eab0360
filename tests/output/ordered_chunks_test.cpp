// The ordered fan-out the dump is written with: chunks are consumed in
// order, slots are not overwritten before they are consumed, and an early
// stop ends the work.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "common/ordered_chunks.h"
#include "system/os.h"
#include "system/os_internal.h"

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
      [&](size_t chunk, unsigned slot, unsigned) { slotHolds[slot] = chunk * 3 + 1; },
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
      1000, GetParam().workers, GetParam().slots, [&](size_t, unsigned, unsigned) { ++produced; },
      [&](size_t chunk, unsigned) {
        ++consumed;
        return chunk < 9;
      });
  EXPECT_FALSE(ok);
  EXPECT_EQ(consumed, 10u);
  // Only chunks that fit in the slots beyond the stopping one were made.
  EXPECT_LE(produced.load(), 10u + GetParam().slots + GetParam().workers);
}

// The import gives each worker a reader of its own and one to the calling
// thread: a worker's index stays below the worker count, the caller's is the
// worker count, and no two chunks of one worker are produced at once.
TEST_P(OrderedChunksTest, AWorkersChunksAreProducedOneAfterAnother) {
  const unsigned workers = GetParam().workers;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::atomic<int>> busy(workers + 1);
  std::atomic<int> misnamed{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> outOfRange{0};
  std::atomic<size_t> produced{0};
  bool ok = RunChunksInOrder(
      2000, workers, GetParam().slots,
      [&](size_t, unsigned, unsigned worker) {
        if (worker >= busy.size()) {
          ++outOfRange;
          return;
        }
        if ((worker == workers) != (std::this_thread::get_id() == caller)) ++misnamed;
        if (busy[worker].fetch_add(1) != 0) ++overlaps;
        std::this_thread::yield();  // a wider window for an overlap to show
        busy[worker].fetch_sub(1);
        ++produced;
      },
      [&](size_t, unsigned) { return true; });
  EXPECT_TRUE(ok);
  EXPECT_EQ(produced.load(), 2000u);
  EXPECT_EQ(outOfRange.load(), 0);
  EXPECT_EQ(misnamed.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
}

// A worker held up (as by a machine busy with other work) does not hold up
// the rest: the calling thread produces the chunks after the one the worker
// holds while it waits for it.
TEST(OrderedChunks, TheCallerProducesWhileAWorkerIsHeldUp) {
  LimitThreadStarts(1);
  const unsigned workers = 1;
  std::atomic<int> byCaller{0};
  std::atomic<bool> timedOut{false};
  std::atomic<bool> first{true};
  bool ok = RunChunksInOrder(
      20, workers, 6,
      [&](size_t, unsigned, unsigned worker) {
        if (worker == workers) {
          ++byCaller;
          return;
        }
        // The worker's first chunk is held until the caller has made three.
        if (!first.exchange(false)) return;
        for (int waited = 0; byCaller.load() < 3; ++waited) {
          if (waited == 5000) {
            timedOut = true;
            return;
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      },
      [&](size_t, unsigned) { return true; });
  LimitThreadStarts(-1);
  EXPECT_TRUE(ok);
  EXPECT_FALSE(timedOut.load());
  EXPECT_GE(byCaller.load(), 3);
}

TEST_P(OrderedChunksTest, MeanwhileRunsOnceOnTheCallingThreadBeforeTheFirstConsume) {
  const std::thread::id caller = std::this_thread::get_id();
  int meanwhileCalls = 0;
  bool meanwhileOnCaller = false;
  int consumedBeforeMeanwhile = -1;
  int consumed = 0;
  bool ok = RunChunksInOrder(
      50, GetParam().workers, GetParam().slots, [&](size_t, unsigned, unsigned) {},
      [&](size_t, unsigned) {
        ++consumed;
        return true;
      },
      [&] {
        ++meanwhileCalls;
        meanwhileOnCaller = std::this_thread::get_id() == caller;
        consumedBeforeMeanwhile = consumed;
      });
  EXPECT_TRUE(ok);
  EXPECT_EQ(meanwhileCalls, 1);
  EXPECT_TRUE(meanwhileOnCaller);
  EXPECT_EQ(consumedBeforeMeanwhile, 0);
  EXPECT_EQ(consumed, 50);
}

// Workers that get no thread are left out, down to none: every chunk is
// still produced once and consumed in order, and the workers' numbers stay
// below the count of those started.
TEST(OrderedChunks, FewerThreadsThanAskedGiveTheSameResults) {
  for (int starts : {0, 1, 3}) {
    LimitThreadStarts(starts);
    const unsigned asked = 6;
    const size_t count = 500;
    std::vector<size_t> slotHolds(asked + 2);
    std::vector<size_t> order;
    std::atomic<unsigned> highestWorker{0};
    std::atomic<size_t> produced{0};
    bool ok = RunChunksInOrder(
        count, asked, asked + 2,
        [&](size_t chunk, unsigned slot, unsigned worker) {
          slotHolds[slot] = chunk * 7 + 2;
          ++produced;
          if (worker == asked) return;  // the calling thread
          unsigned seen = highestWorker.load();
          while (worker > seen && !highestWorker.compare_exchange_weak(seen, worker)) {
          }
        },
        [&](size_t chunk, unsigned slot) {
          EXPECT_EQ(slotHolds[slot], chunk * 7 + 2);
          order.push_back(chunk);
          return true;
        });
    LimitThreadStarts(-1);
    EXPECT_TRUE(ok) << starts;
    EXPECT_EQ(produced.load(), count) << starts;
    ASSERT_EQ(order.size(), count) << starts;
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(order[i], i) << starts;
    EXPECT_LT(highestWorker.load(), starts > 0 ? static_cast<unsigned>(starts) : 1u) << starts;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, OrderedChunksTest,
                         ::testing::Values(Shape{0, 1}, Shape{1, 1}, Shape{1, 3}, Shape{4, 6},
                                           Shape{4, 2}, Shape{7, 9}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                           return std::to_string(info.param.workers) + "Workers" +
                                  std::to_string(info.param.slots) + "Slots";
                         });

}  // namespace
