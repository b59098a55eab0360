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
//     RoundExtendedSum), so they need no extended type at all.
#pragma once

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

// One butterfly on value i (a[0], a[1]) and value j (b[0], b[1]) with the
// factor (wr, wi): t = W * b; b becomes a - t, a becomes t + a.
void ButterflyLiteral(float* a, float* b, float wr, float wi);  // x87 extended
void ButterflyExact(float* a, float* b, float wr, float wi);    // binary64 + repair

// True when the processor runs the vector kernels (AVX2 and FMA).
bool VectorKernelsAvailable();

// count butterflies with the vector kernel: pair n is value n of a and of b
// with the factor (w[2n], w[2n + 1]). count is a multiple of 4. Only when
// VectorKernelsAvailable().
void ButterfliesVector(float* a, float* b, const float* w, int32_t count);

// count butterflies with the factor W_0 = (1, -0) by the binary32 shortcut
// of the first stage: pair n is value n of a and of b. count is a multiple
// of 4. Only when VectorKernelsAvailable().
void ButterfliesUnitVector(float* a, float* b, int32_t count);

// The whole forward transform with the vector kernels; with inverse set,
// the inverse procedure (half swap and conjugations included). Only when
// VectorKernelsAvailable(). Runs on `threads` threads (the calling one
// included, at most 4); without the count, on as many as the process has
// spare cores for. The results are the same bits for any count.
void TransformVector(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                     const BitReverseTable& reversal, bool inverse, unsigned threads);
void TransformVector(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                     const BitReverseTable& reversal, bool inverse);
