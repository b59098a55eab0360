// The two tables built once per test program, on first use, for the tests
// that read them.
#pragma once

#include "transform/transform.h"

struct BuiltTables {
  TwiddleTable twiddles;
  BitReverseTable reversal;
};

inline const BuiltTables& Tables() {
  static const BuiltTables* tables = [] {
    auto* built = new BuiltTables{};
    BuildTwiddleTable(built->twiddles);
    BuildBitReverseTable(built->reversal);
    return built;
  }();
  return *tables;
}
