// The forward transform alone, which the inverse procedure runs between its
// conjugations: for the module's tests, not the product.
#pragma once

#include "common/types.h"

// In place, the forward decimation-in-time transform: bit-reverse
// permutation, then 18 stages of butterflies. Needs both tables built.
// Every NaN in the result is the default NaN 0xFFC00000, whatever NaNs the
// input held. Threads as for InverseTransform.
void ForwardTransform(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                      const BitReverseTable& reversal, unsigned threads);
