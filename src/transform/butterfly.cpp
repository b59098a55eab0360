// Scalar butterfly kernels and the binary64 evaluation of the rotated value
// that gives the bits of the extended-precision evaluation.
#include <cmath>
#include <cstring>

#include "transform/transform_kernels.h"

// Contract of RoundExtendedSum and RoundExtendedDifference, and why binary64 suffices.
//
// Let S = p + q be the exact sum (p and q are exact products of binary32
// values, so S is a multiple of 2^-298 below 2^257 in magnitude; it may need
// far more than 64 bits). The required result is T = R24(R64(S)), where R64
// rounds to a 64-bit significand (the x87 extended format, whose exponent
// range is never reached here) and R24 rounds to binary32 with its subnormal
// spacing 2^-149 and its overflow rule (values from 2^128 - 2^103 up become
// infinity, as if 2^128 were an even binary32 value). Let d = R53(S), the
// binary64 sum, and call "boundaries" the binary32 values, 2^128 and the
// midpoints between neighbours among them (midpoints of the subnormal range
// are the odd multiples of 2^-150). Every boundary has at most 25 significant
// bits at or above 2^-150, so it is exactly representable in both the 53-bit
// and the 64-bit format.
//
// 1. For p in {53, 64}: Rp is monotone and fixes every boundary, so Rp(S)
//    stays in the closed interval between the two boundaries around S. Hence
//    R24(Rp(S)) = R24(S) unless Rp(S) is a midpoint M and S != M.
// 2. If R64(S) = M then R53(S) = M: |S - M| is at most half a 64-bit step on
//    the side of S, which is less than half a 53-bit step there, and M is a
//    53-bit value. So when d is not a midpoint, R64(S) is not one either, and
//    T = R24(S) = R24(d).
// 3. When d = M is a midpoint, the error e = S - d is exact in binary64
//    (error-free sum). Let h = 2^(E - 64) with E the exponent of M, half a
//    64-bit step of M's binade.
//    - e = 0 or |e| < h: R64(S) = M.
//    - |e| = h: a tie at 64 bits; M has at most 25 significant bits, so its
//      64-bit significand is even and R64(S) = M.
//    In both cases T = R24(M), the binary32 tie to even, which is R24(d).
//    - |e| > h: R64(S) lies beyond M on the side of e, and not beyond the
//      next boundary (a binary32 value or 2^128, representable in 64 bits),
//      so T is the binary32 neighbour of M on the side of e (infinity past
//      FLT_MAX). Moving d by one binary64 step towards e gives a value
//      strictly between M and that neighbour, so its R24 is T.
//    The only midpoint that is a power of two is 2^-150, whose binade below
//    has half the step; there h is too large by a factor 2 when e points
//    towards zero, but then both outcomes are the same zero (the tie rounds
//    to even, and the even neighbour is 0), so the rule holds as stated.
// Zeros, infinities and NaN: the binary64 sum or difference gives the same
// zero signs, infinities and invalid-operation NaN as the extended one, and
// none of them is a midpoint, so they take the plain path of step 2. Which
// NaN passes on may differ between the formats (x87 keeps the operand with
// the larger significand, binary64 arithmetic the first); the transform
// makes every NaN the default one in the end (MakeNaNsDefault), so that
// never shows.

bool IsSingleMidpoint(double d) {
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  bits &= ~(uint64_t{1} << 63);
  if (bits >= 0x47F0000000000000u) return false;  // |d| >= 2^128, infinity, NaN
  if (bits >= 0x3810000000000000u) {
    // Normal binary32 range: of the 29 fraction bits below binary32
    // precision, the top one is set and the rest are clear.
    return (bits & 0x1FFFFFFFu) == 0x10000000u;
  }
  // Subnormal range: an odd multiple of 2^-150. The scaling is exact.
  const double scaled = std::fabs(d) * 0x1p150;
  const int64_t whole = static_cast<int64_t>(scaled);
  return static_cast<double>(whole) == scaled && (whole & 1) != 0;
}

namespace {

// d is p + q rounded to binary64, with p + q the exact sum (q may be the
// negation of a product).
float FinishRounding(double p, double q, double d) {
  if (!IsSingleMidpoint(d)) return static_cast<float>(d);
  // Error-free sum: d + e == p + q exactly.
  const double qPart = d - p;
  const double e = (p - (d - qPart)) + (q - qPart);
  const double halfStep = std::ldexp(1.0, std::ilogb(d) - 64);
  if (std::fabs(e) <= halfStep) return static_cast<float>(d);
  uint64_t bits = 0;
  std::memcpy(&bits, &d, sizeof bits);
  const bool awayFromZero = (e > 0) == (d > 0);
  bits = awayFromZero ? bits + 1 : bits - 1;
  double nudged = 0;
  std::memcpy(&nudged, &bits, sizeof nudged);
  return static_cast<float>(nudged);
}

}  // namespace

float RoundExtendedSum(double p, double q) { return FinishRounding(p, q, p + q); }

float RoundExtendedDifference(double p, double q) {
  // p - q itself, not p + (-q): a NaN q keeps its sign, as in the extended
  // subtraction.
  return FinishRounding(p, -q, p - q);
}

void MakeNaNsDefault(float* values, int32_t count) {
  for (int32_t n = 0; n < count; ++n) {
    uint32_t bits = 0;
    std::memcpy(&bits, &values[n], sizeof bits);
    if ((bits & 0x7FFFFFFFu) > 0x7F800000u) {
      bits = kDefaultNaNBits;
      std::memcpy(&values[n], &bits, sizeof bits);
    }
  }
}

void ButterflyLiteral(float* a, float* b, float wr, float wi) {
  // Exact products (48 bits fit in 64), the sum rounded to the extended
  // format, stored as extended, then rounded once more to binary32.
  const long double br = b[0];
  const long double bi = b[1];
  const long double sumR = static_cast<long double>(wr) * br - static_cast<long double>(wi) * bi;
  const long double sumI = static_cast<long double>(wr) * bi + static_cast<long double>(wi) * br;
  const float tr = static_cast<float>(sumR);
  const float ti = static_cast<float>(sumI);
  const float ar = a[0];
  const float ai = a[1];
  b[0] = ar - tr;
  b[1] = ai - ti;
  a[0] = tr + ar;
  a[1] = ti + ai;
}

void ButterflyExact(float* a, float* b, float wr, float wi) {
  const double br = b[0];
  const double bi = b[1];
  const float tr = RoundExtendedDifference(wr * br, wi * bi);
  const float ti = RoundExtendedSum(wr * bi, wi * br);
  const float ar = a[0];
  const float ai = a[1];
  b[0] = ar - tr;
  b[1] = ai - ti;
  a[0] = tr + ar;
  a[1] = ti + ai;
}
