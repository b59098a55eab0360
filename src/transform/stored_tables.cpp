// The two tables computed by the compiler, by the formulas the run-time
// builders use (table_series.h), and kept in the program's read-only data.
// The compiler evaluates each binary64 operation correctly rounded, as the
// processor does at run time, so the entries are the builders' bits; a test
// compares them on every platform. The web page leaves them out.
#include "transform/transform.h"

#if !defined(__EMSCRIPTEN__)

#include "transform/table_series.h"

namespace {

constexpr TwiddleTable ComputeTwiddles() {
  TwiddleTable table{};
  table_series::FillTwiddles(table);
  return table;
}

constexpr BitReverseTable ComputeBitReversal() {
  BitReverseTable table{};
  table_series::FillBitReversal(table);
  return table;
}

constexpr TwiddleTable kStoredTwiddles = ComputeTwiddles();
constexpr BitReverseTable kStoredReversal = ComputeBitReversal();

}  // namespace

const TwiddleTable* StoredTwiddleTable() { return &kStoredTwiddles; }
const BitReverseTable* StoredBitReverseTable() { return &kStoredReversal; }

#else

const TwiddleTable* StoredTwiddleTable() { return nullptr; }
const BitReverseTable* StoredBitReverseTable() { return nullptr; }

#endif
