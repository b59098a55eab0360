// Butterfly evaluation kernels of the transform, private to the module and
// its tests and benchmarks.
//
// The butterfly's rotated value t = W * b is fixed to the bit: each part is
// the exact sum of two exact products of binary32 values, rounded first to a
// 64-bit significand and then to binary32 (ties to even both times). Three
// kernels give that result:
//   - the literal kernel evaluates it in x87 extended precision;
//   - the exact scalar kernel and the vector kernel work in binary64 and
//     repair the rare cases where binary64 alone would differ (see
//     RoundExtendedSum), so they need no extended type at all: the exact
//     kernel is the portable path.
#pragma once

#include <cfloat>
#include <cstdint>

#include "common/types.h"

// True when d is exactly halfway between two adjacent binary32 values,
// subnormal spacing included, or halfway between FLT_MAX and 2^128 (where
// ties to even overflow to infinity). d must be finite or infinite; NaN
// gives false.
bool IsSingleMidpoint(double d);

// The binary32 value of p + q (p - q) rounded to a 64-bit significand and
// then to binary32, for p and q each the exact binary64 product of two
// binary32 values (or NaN/infinity). Ties to even at both steps, subnormal
// results and overflow as IEEE 754 gives them.
float RoundExtendedSum(double p, double q);
float RoundExtendedDifference(double p, double q);

// Every NaN the forward transform leaves is this one, x86's default NaN:
// sign set, quiet, no payload. NaN positions do not depend on which NaN an
// operation passes on (a NaN operand always gives a NaN), so replacing
// every NaN once after the last stage equals doing so after every
// operation, and no path's choice between two NaN operands shows.
constexpr uint32_t kDefaultNaNBits = 0xFFC00000u;

// Replaces every NaN among count binary32 values by kDefaultNaNBits.
void MakeNaNsDefault(float* values, int32_t count);

// One butterfly on value i (a[0], a[1]) and value j (b[0], b[1]) with the
// factor (wr, wi): t = W * b; b becomes a - t, a becomes t + a. NaN results
// carry whatever NaN the arithmetic passes on.
//   - ButterflyLiteral evaluates t in long double: the required result only
//     where that is the x87 format (kLiteralKernelIsExtended);
//   - ButterflyExact works in binary64 with the midpoint repair, everywhere.
constexpr bool kLiteralKernelIsExtended = LDBL_MANT_DIG == 64;
void ButterflyLiteral(float* a, float* b, float wr, float wi);
void ButterflyExact(float* a, float* b, float wr, float wi);
using ButterflyKernel = void (*)(float* a, float* b, float wr, float wi);

// The vector kernels (AVX2 and FMA) exist on x86 only; elsewhere the plain
// loops of transform_plain.h run.
#if defined(__x86_64__) || defined(__i386__)
#define SPECTRUM2IQ_VECTOR_KERNELS 1

// True when the processor runs the vector kernels.
bool VectorKernelsAvailable();

// The whole forward transform with the vector kernels; with inverse set,
// the inverse procedure (half swap and conjugations included). Only when
// VectorKernelsAvailable(). Runs on `threads` threads (the calling one
// included, at most 4). The results are the same bits for any count.
void TransformVector(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                     const BitReverseTable& reversal, bool inverse, unsigned threads);
#endif
