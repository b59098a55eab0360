// The transform as plain loops, one butterfly at a time: the product's
// portable path where the vector kernels do not run (the literal loops
// where long double is the x87 format, the exact ones elsewhere), and the
// yardstick the tests hold the vector kernels to.
#pragma once

#include "common/types.h"

// Forward transform and inverse procedure as plain loops, one butterfly at a
// time, every NaN made the default NaN after the last stage. The literal
// ones use ButterflyLiteral (the yardstick where long double is the x87
// format).
void ForwardTransformLiteral(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                             const BitReverseTable& reversal);
void InverseTransformLiteral(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                             const BitReverseTable& reversal);

// The same plain loops with ButterflyExact (binary64 with midpoint repair):
// the product's path where the vector kernels do not run.
void ForwardTransformExact(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                           const BitReverseTable& reversal);
void InverseTransformExact(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                           const BitReverseTable& reversal);

// The plain loops' steps around the stages, for the other orders of the
// butterflies: the bit-reverse permutation by the table, the negation of
// every imaginary part, and the exchange of the buffer's halves.
void PermuteByTable(ComplexBuffer& buffer, const BitReverseTable& reversal);
void Conjugate(ComplexBuffer& buffer);
void SwapHalves(ComplexBuffer& buffer);
