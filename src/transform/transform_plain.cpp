// Plain loops of the transform, one butterfly at a time.
#include "transform/transform_plain.h"

#include <cstdint>
#include <utility>

#include "transform/transform_kernels.h"

// Transforms the buffer in place: values are put in bit-reversed order, 18 stages of butterflies
// combine them over doubling spans, and NaNs are then unified. The inverse wraps that same forward
// run in a half swap and two conjugations; the public entry points differ only in direction and
// butterfly kernel.
void PermuteByTable(ComplexBuffer& buffer, const BitReverseTable& reversal) {
  float* v = buffer.element;
  for (int32_t i = 0; i < kTransformSize; ++i) {
    const int32_t j = reversal.entry[i];
    // The table is its own inverse, so each pair comes up twice; swapping at the larger index only
    // keeps the second visit from undoing the first.
    if (j < i) {
      std::swap(v[2 * i], v[2 * j]);
      std::swap(v[2 * i + 1], v[2 * j + 1]);
    }
  }
}

void Conjugate(ComplexBuffer& buffer) {
  for (int32_t k = 0; k < kTransformSize; ++k) {
    buffer.element[2 * k + 1] = -buffer.element[2 * k + 1];
  }
}

void SwapHalves(ComplexBuffer& buffer) {
  // Counts floats, not complex values: kTransformSize floats are half the buffer.
  for (int32_t e = 0; e < kTransformSize; ++e) {
    std::swap(buffer.element[e], buffer.element[e + kTransformSize]);
  }
}

namespace {

void ForwardPlain(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                  const BitReverseTable& reversal, ButterflyKernel butterfly) {
  PermuteByTable(buffer, reversal);
  float* v = buffer.element;
  int32_t step = kTransformSize / 2;
  // span * step stays kTransformSize / 2, so k stays below that: span 4 has step 32768 and uses
  // factors 0, 32768, 65536 and 98304.
  for (int32_t span = 1; span < kTransformSize; span *= 2, step /= 2) {
    for (int32_t g = 0; g < kTransformSize; g += 2 * span) {
      int32_t k = 0;
      for (int32_t i = g; i < g + span; ++i, k += step) {
        butterfly(&v[2 * i], &v[2 * (i + span)], twiddles.element[2 * k],
                  twiddles.element[2 * k + 1]);
      }
    }
  }
  MakeNaNsDefault(v, 2 * kTransformSize);
}

void InversePlain(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                  const BitReverseTable& reversal, ButterflyKernel butterfly) {
  SwapHalves(buffer);
  Conjugate(buffer);
  ForwardPlain(buffer, twiddles, reversal, butterfly);
  // Follows the NaN replacement, so NaN imaginary parts end with the default NaN's sign flipped.
  Conjugate(buffer);
}

}  // namespace

void ForwardTransformLiteral(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                             const BitReverseTable& reversal) {
  ForwardPlain(buffer, twiddles, reversal, ButterflyLiteral);
}

void InverseTransformLiteral(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                             const BitReverseTable& reversal) {
  InversePlain(buffer, twiddles, reversal, ButterflyLiteral);
}

void ForwardTransformExact(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                           const BitReverseTable& reversal) {
  ForwardPlain(buffer, twiddles, reversal, ButterflyExact);
}

void InverseTransformExact(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                           const BitReverseTable& reversal) {
  InversePlain(buffer, twiddles, reversal, ButterflyExact);
}
