// The twiddle table computed by the compiler, by the formulas the run-time
// builder uses (table_series.h), and kept in the program's read-only data.
// The compiler evaluates each binary64 operation correctly rounded, as the
// processor does at run time, so the entries are the builder's bits; a
// test compares them on every platform. The web page leaves it out.
#include "transform/transform.h"

#if !defined(__EMSCRIPTEN__)

#include "transform/table_series.h"

namespace {

constexpr TwiddleTable ComputeTwiddles() {
  TwiddleTable table{};
  table_series::FillTwiddles(table);
  return table;
}

constexpr TwiddleTable kStoredTwiddles = ComputeTwiddles();

}  // namespace

const TwiddleTable* StoredTwiddleTable() { return &kStoredTwiddles; }

#else

const TwiddleTable* StoredTwiddleTable() { return nullptr; }

#endif
