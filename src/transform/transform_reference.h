// Plain, literal evaluations of the transform and its tables: the yardstick
// for the fast paths, used by the tests and the benchmarks; the exact plain
// loops are also the product's portable path.
#pragma once

#include "common/types.h"

// Twiddle factors from cosl and sinl of the exact angle, each rounded once
// to binary32.
void BuildTwiddleTableReference(TwiddleTable& table);

// Bit reversal by 18 literal halving steps per entry.
void BuildBitReverseTableReference(BitReverseTable& table);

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
