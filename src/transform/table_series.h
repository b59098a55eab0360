// How the two tables are computed, for the builders that fill them at run
// time (transform.cpp) and the copies computed when the program is compiled
// (stored_tables.cpp): one formula, evaluated the same way at both times.
// Private to the module and its tests.
#pragma once

#include <cstdint>

#include "common/types.h"

namespace table_series {

// sin r and cos r for |r| <= pi/4 + 2^-20 by their Taylor series to the
// 21st and 20th power: truncation below 2^-60 relative, evaluation error a
// few binary64 steps, far inside the 2^-45 margin every entry keeps from a
// binary32 rounding boundary.
constexpr double SinSeries(double r) {
  const double r2 = r * r;
  double s = 1.0 / 51090942171709440000.0;  // 1/21!
  s = s * r2 - 1.0 / 121645100408832000.0;  // 1/19!
  s = s * r2 + 1.0 / 355687428096000.0;
  s = s * r2 - 1.0 / 1307674368000.0;
  s = s * r2 + 1.0 / 6227020800.0;
  s = s * r2 - 1.0 / 39916800.0;
  s = s * r2 + 1.0 / 362880.0;
  s = s * r2 - 1.0 / 5040.0;
  s = s * r2 + 1.0 / 120.0;
  s = s * r2 - 1.0 / 6.0;
  return r + r * (r2 * s);
}

constexpr double CosSeries(double r) {
  const double r2 = r * r;
  double c = 1.0 / 2432902008176640000.0;  // 1/20!
  c = c * r2 - 1.0 / 6402373705728000.0;   // 1/18!
  c = c * r2 + 1.0 / 20922789888000.0;
  c = c * r2 - 1.0 / 87178291200.0;
  c = c * r2 + 1.0 / 479001600.0;
  c = c * r2 - 1.0 / 3628800.0;
  c = c * r2 + 1.0 / 40320.0;
  c = c * r2 - 1.0 / 720.0;
  c = c * r2 + 1.0 / 24.0;
  c = c * r2 - 0.5;
  return 1.0 + r2 * c;
}

// Entries k in [first, last) whose angle is reduced by quarter turns times
// `quarters`: theta_k = quarters * pi/2 + r, with
// r = (kPiSingle * m + quarters * 2^16 * (kPiSingle - pi)) / 2^17 and
// m = k - quarters * 2^16; kPiSingle * m / 2^17 is exact, only the small
// correction carries rounding.
constexpr void FillQuadrant(TwiddleTable& table, int32_t first, int32_t last, int32_t quarters) {
  const double piHigh = 3.141592653589793116;   // binary64 pi
  const double piLow = 1.2246467991473532e-16;  // pi - piHigh
  const double pi = static_cast<double>(kPiSingle);
  const double correction = quarters * (((pi - piHigh) - piLow) * 0.5);
  for (int32_t k = first; k < last; ++k) {
    const double m = static_cast<double>(k - quarters * 65536);
    const double r = pi * m * 0x1p-17 + correction;
    const double s = SinSeries(r);
    const double c = CosSeries(r);
    double cosine = c;
    double sine = s;
    if (quarters == 1) {
      cosine = -s;
      sine = c;
    } else if (quarters == 2) {
      cosine = -c;
      sine = -s;
    }
    table.element[2 * k] = static_cast<float>(cosine);
    table.element[2 * k + 1] = static_cast<float>(-sine);
  }
}

// Each entry from its own angle; the quadrant split only selects which
// series gives the cosine and which the sine.
constexpr void FillTwiddles(TwiddleTable& table) {
  FillQuadrant(table, 0, 32768, 0);
  FillQuadrant(table, 32768, 98304, 1);
  FillQuadrant(table, 98304, kTransformSize / 2, 2);
}

// Entries [h, 2h) are entries [0, h) with the bit for h reversed added.
constexpr void FillBitReversal(BitReverseTable& table) {
  table.entry[0] = 0;
  for (int32_t h = 1, bit = kTransformSize / 2; h < kTransformSize; h *= 2, bit /= 2) {
    for (int32_t i = 0; i < h; ++i) table.entry[h + i] = table.entry[i] | bit;
  }
}

}  // namespace table_series
