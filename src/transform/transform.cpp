// Tables and the public entry points of the transform. The vector kernels
// are chosen at run time on x86; without them the blocked loops run with the
// literal extended-precision butterfly where the platform has that format,
// and with the binary64 exact butterfly elsewhere (AArch64, or a compiler
// whose long double is binary64). Every path gives the same bits, NaNs
// included: each leaves every NaN as the default NaN 0xFFC00000.
#include "transform/transform.h"

#include <cfloat>
#include <cstdint>

#include "transform/table_series.h"
#include "transform/transform_internal.h"
#include "transform/transform_kernels.h"
#include "transform/transform_blocked.h"

namespace {

bool UseVectorKernels() {
#if defined(SPECTRUM2IQ_VECTOR_KERNELS)
  static const bool available = VectorKernelsAvailable();
  return available;
#else
  return false;
#endif
}

// Runs the vector kernels; only reached when UseVectorKernels().
void TransformWithVectorKernels([[maybe_unused]] ComplexBuffer& buffer,
                                [[maybe_unused]] const TwiddleTable& twiddles,
                                [[maybe_unused]] const BitReverseTable& reversal,
                                [[maybe_unused]] bool inverse, [[maybe_unused]] unsigned threads) {
#if defined(SPECTRUM2IQ_VECTOR_KERNELS)
  TransformVector(buffer, twiddles, reversal, inverse, threads);
#endif
}

}  // namespace

void BuildTwiddleTable(TwiddleTable& table) { table_series::FillTwiddles(table); }

void BuildBitReverseTable(BitReverseTable& table) { table_series::FillBitReversal(table); }

void ForwardTransform(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                      const BitReverseTable& reversal, unsigned threads) {
  if (UseVectorKernels()) {
    TransformWithVectorKernels(buffer, twiddles, reversal, false, threads);
  } else {
    ForwardTransformBlocked(buffer, twiddles, reversal, kLiteralKernelIsExtended ? ButterflyLiteral : ButterflyExact);
  }
}

void InverseTransform(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                      const BitReverseTable& reversal, unsigned threads) {
  if (UseVectorKernels()) {
    TransformWithVectorKernels(buffer, twiddles, reversal, true, threads);
  } else {
    InverseTransformBlocked(buffer, twiddles, reversal, kLiteralKernelIsExtended ? ButterflyLiteral : ButterflyExact);
  }
}
