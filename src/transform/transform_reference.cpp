// Plain loops of the transform, one butterfly at a time, and the literal
// table builders.
#include "transform/transform_reference.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "transform/transform_kernels.h"

namespace {

using ButterflyKernel = void (*)(float*, float*, float, float);

void PermuteByTable(ComplexBuffer& buffer, const BitReverseTable& reversal) {
  float* v = buffer.element;
  for (int32_t i = 0; i < kTransformSize; ++i) {
    const int32_t j = reversal.entry[i];
    if (j < i) {
      std::swap(v[2 * i], v[2 * j]);
      std::swap(v[2 * i + 1], v[2 * j + 1]);
    }
  }
}

// Each stage joins neighbouring groups of span values into groups of twice that length, so a stage
// needs the whole of the previous one. The permutation must come first, because the stages expect
// bit-reversed order and leave natural order.
void ForwardPlain(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                  const BitReverseTable& reversal, ButterflyKernel butterfly) {
  PermuteByTable(buffer, reversal);
  float* v = buffer.element;
  int32_t step = kTransformSize / 2;
  for (int32_t span = 1; span < kTransformSize; span *= 2, step /= 2) {
    for (int32_t g = 0; g < kTransformSize; g += 2 * span) {
      // The factor depends on the offset within the group only, so k restarts for each group. The
      // first stage uses just W_0; the last, with step 1, walks through the whole table.
      int32_t k = 0;
      for (int32_t i = g; i < g + span; ++i, k += step) {
        butterfly(&v[2 * i], &v[2 * (i + span)], twiddles.element[2 * k],
                  twiddles.element[2 * k + 1]);
      }
    }
  }
  MakeNaNsDefault(v, 2 * kTransformSize);
}

void Conjugate(ComplexBuffer& buffer) {
  for (int32_t k = 0; k < kTransformSize; ++k) {
    buffer.element[2 * k + 1] = -buffer.element[2 * k + 1];
  }
}

// The half swap has to precede ForwardPlain, whose permutation would otherwise scatter the two
// halves.
void InversePlain(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                  const BitReverseTable& reversal, ButterflyKernel butterfly) {
  for (int32_t e = 0; e < kTransformSize; ++e) {
    std::swap(buffer.element[e], buffer.element[e + kTransformSize]);
  }
  Conjugate(buffer);
  ForwardPlain(buffer, twiddles, reversal, butterfly);
  Conjugate(buffer);
}

}  // namespace

void BuildTwiddleTableReference(TwiddleTable& table) {
  for (int32_t k = 0; k < kTransformSize / 2; ++k) {
    // The product needs few enough bits to be exact in binary64, and dividing by a power of two
    // adds no rounding. The angle follows kPiSingle rather than true pi: k = 65536 gives kPiSingle
    // / 2.
    const long double angle = static_cast<long double>(2.0 * static_cast<double>(kPiSingle) * k /
                                                       kTransformSize);
    table.element[2 * k] = static_cast<float>(cosl(angle));
    // Negating the sine makes the entry for k = 0 equal (1, -0); the sign of that zero can reach
    // the signs of zero results.
    table.element[2 * k + 1] = static_cast<float>(-sinl(angle));
  }
}

void BuildBitReverseTableReference(BitReverseTable& table) {
  for (int32_t i = 0; i < kTransformSize; ++i) {
    int32_t r = 0;
    int32_t t = i;
    // The lowest bit of t is appended to r each time. All kTransformBits steps must run even once
    // t is 0, since the later doublings move the bits to the top: for i = 6, r goes 0, 1, 3, and
    // fifteen more steps give 98304.
    for (int32_t b = 0; b < kTransformBits; ++b) {
      r = 2 * r + t % 2;
      t = t / 2;
    }
    table.entry[i] = r;
  }
}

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

// Shares all steps with the literal inverse except how the butterfly rounds its rotated value.
void InverseTransformExact(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                           const BitReverseTable& reversal) {
  InversePlain(buffer, twiddles, reversal, ButterflyExact);
}
