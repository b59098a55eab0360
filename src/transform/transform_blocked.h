// The plain loops' butterflies in an order that keeps their data in the
// caches: the product's path where the vector kernels do not run (AArch64,
// 32-bit ARM, RISC-V, the web page, x86 without AVX2). Each butterfly sees
// the operands it sees in the plain loops (transform_plain.h), which stay
// the yardstick. Private to the module and its tests and benchmarks.
#pragma once

#include "common/types.h"
#include "transform/transform_kernels.h"

// Forward transform and inverse procedure with the given butterfly kernel
// (ButterflyLiteral where long double is the x87 format, else
// ButterflyExact), every NaN made the default NaN after the last stage.
void ForwardTransformBlocked(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                             const BitReverseTable& reversal, ButterflyKernel butterfly);
void InverseTransformBlocked(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                             const BitReverseTable& reversal, ButterflyKernel butterfly);
