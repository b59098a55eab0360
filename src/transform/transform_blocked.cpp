// The stages in cache-sized pieces. The butterflies of one stage are
// independent, and a stage needs only its own pairs done by the stage
// before, so a piece of the buffer can go through several stages before
// the next piece starts:
//   - the stages of span 1 to 2^11 on each block of 2^12 values (32 KiB,
//     the first-level cache), whose groups they never leave;
//   - after the eight blocks of a region of 2^15 values (256 KiB, the
//     second-level cache), the stages of span 2^12, 2^13 and 2^14 on it;
//   - the last three stages on the whole buffer.
// Three stages of span L, 2L and 4L on a group of 8L values pair the
// values i + m L (m = 0..7) among themselves for each offset i < L, so they
// run on rows of consecutive offsets (eight rows of 512 values, 32 KiB) one
// stage after another.
#include "transform/transform_blocked.h"

#include <cstdint>

#include "transform/transform_plain.h"

namespace {

constexpr int32_t kBlockValues = 4096;
constexpr int32_t kRegionValues = 8 * kBlockValues;
constexpr int32_t kRowValues = 512;

// The stages of span 1 to kBlockValues / 2 on the block at `first`.
void BlockStages(float* v, const float* w, int32_t first, ButterflyKernel butterfly) {
  int32_t step = kTransformSize / 2;
  for (int32_t span = 1; span < kBlockValues; span *= 2, step /= 2) {
    for (int32_t g = first; g < first + kBlockValues; g += 2 * span) {
      int32_t k = 0;
      for (int32_t i = g; i < g + span; ++i, k += step) {
        butterfly(&v[2 * i], &v[2 * (i + span)], w[2 * k], w[2 * k + 1]);
      }
    }
  }
}

// The stages of span L, 2L and 4L (L = span) on the values g + i + m L,
// m = 0..7, of the group of 8L values at g, for i in [iFirst, iEnd).
void ThreeStagesOnRows(float* v, const float* w, int32_t span, int32_t g, int32_t iFirst, int32_t iEnd,
                       ButterflyKernel butterfly) {
  for (int32_t s = 0; s < 3; ++s) {
    const int32_t stageSpan = span << s;
    const int32_t step = kTransformSize / (2 * stageSpan);
    // Row m pairs with row m + 2^s where bit s of m is clear; its offset in
    // its group of 2 stageSpan values is i + (m mod 2^s) L.
    for (int32_t m = 0; m < 8; ++m) {
      if ((m >> s) & 1) continue;
      const int32_t row = g + m * span;
      const int32_t offset = (m & ((1 << s) - 1)) * span;
      for (int32_t i = iFirst; i < iEnd; ++i) {
        const int32_t k = (offset + i) * step;
        butterfly(&v[2 * (row + i)], &v[2 * (row + i + stageSpan)], w[2 * k], w[2 * k + 1]);
      }
    }
  }
}

void Stages(float* v, const float* w, ButterflyKernel butterfly) {
  for (int32_t region = 0; region < kTransformSize; region += kRegionValues) {
    for (int32_t first = region; first < region + kRegionValues; first += kBlockValues) {
      BlockStages(v, w, first, butterfly);
    }
    for (int32_t i = 0; i < kBlockValues; i += kRowValues) {
      ThreeStagesOnRows(v, w, kBlockValues, region, i, i + kRowValues, butterfly);
    }
  }
  for (int32_t i = 0; i < kRegionValues; i += kRowValues) {
    ThreeStagesOnRows(v, w, kRegionValues, 0, i, i + kRowValues, butterfly);
  }
}

static_assert(8 * kRegionValues == kTransformSize, "the last three stages span the whole buffer");

}  // namespace

void ForwardTransformBlocked(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                             const BitReverseTable& reversal, ButterflyKernel butterfly) {
  PermuteByTable(buffer, reversal);
  Stages(buffer.element, twiddles.element, butterfly);
  MakeNaNsDefault(buffer.element, 2 * kTransformSize);
}

void InverseTransformBlocked(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                             const BitReverseTable& reversal, ButterflyKernel butterfly) {
  SwapHalves(buffer);
  Conjugate(buffer);
  ForwardTransformBlocked(buffer, twiddles, reversal, butterfly);
  Conjugate(buffer);
}
