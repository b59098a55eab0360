/*
 * Evaluates each table entry on its own from its definition, carrying no value over from one entry
 * to the next.
 */
#include "transform/reference_tables.h"

#include <cmath>
#include <cstdint>

void BuildTwiddleTableReference(TwiddleTable& table) {
  for (int32_t k = 0; k < kTransformSize / 2; ++k) {
    const long double angle = static_cast<long double>(2.0 * static_cast<double>(kPiSingle) * k /
                                                       kTransformSize);
    table.element[2 * k] = static_cast<float>(cosl(angle));
    table.element[2 * k + 1] = static_cast<float>(-sinl(angle));
  }
}

void BuildBitReverseTableReference(BitReverseTable& table) {
  for (int32_t i = 0; i < kTransformSize; ++i) {
    int32_t r = 0;
    int32_t t = i;
    for (int32_t b = 0; b < kTransformBits; ++b) {
      // Appends the lowest bit of t to r: i = 6 gives 0, 1, 3, then fifteen doublings to 98304.
      r = 2 * r + t % 2;
      t = t / 2;
    }
    table.entry[i] = r;
  }
}
