// Speed of the transform tables and of the inverse procedure, fast path and
// literal path, on a random spectrum.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>

#include "transform/transform.h"
#include "transform/transform_blocked.h"
#include "transform/reference_tables.h"
#include "transform/transform_plain.h"

namespace {

// Times the table builders on their own, then runs several inverse transforms over one shared kind
// of input. The fixture allocates both tables and two buffers, fills the tables and draws the
// spectrum before a benchmark's loop starts, so none of that is timed. In the loop, the spectrum
// stays untouched as the master copy, while the transform overwrites the work buffer, which is
// therefore refilled before each call.
struct TransformFixture {
  std::unique_ptr<TwiddleTable> twiddles = std::make_unique<TwiddleTable>();
  std::unique_ptr<BitReverseTable> reversal = std::make_unique<BitReverseTable>();
  std::unique_ptr<ComplexBuffer> spectrum = std::make_unique<ComplexBuffer>();
  std::unique_ptr<ComplexBuffer> work = std::make_unique<ComplexBuffer>();
  TransformFixture() {
    BuildTwiddleTable(*twiddles);
    BuildBitReverseTable(*reversal);
    // The fixed seed gives each fixture the same spectrum, so the transform variants are compared
    // on identical input.
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float& e : spectrum->element) e = unit(rng);
  }
};

void BM_BuildTwiddleTable(benchmark::State& state) {
  auto table = std::make_unique<TwiddleTable>();
  for (auto _ : state) {
    BuildTwiddleTable(*table);
    // Making one element observable keeps the build from being discarded as unused work.
    benchmark::DoNotOptimize(table->element[0]);
  }
}
BENCHMARK(BM_BuildTwiddleTable)->Unit(benchmark::kMicrosecond);

void BM_BuildBitReverseTable(benchmark::State& state) {
  auto table = std::make_unique<BitReverseTable>();
  for (auto _ : state) {
    BuildBitReverseTable(*table);
    benchmark::DoNotOptimize(table->entry[1]);
  }
}
BENCHMARK(BM_BuildBitReverseTable)->Unit(benchmark::kMicrosecond);

// One iteration builds both tables in turn, so the figure is the cost of the pair, not an average
// per table.
void BM_BuildBothTables(benchmark::State& state) {
  auto twiddles = std::make_unique<TwiddleTable>();
  auto reversal = std::make_unique<BitReverseTable>();
  for (auto _ : state) {
    BuildTwiddleTable(*twiddles);
    BuildBitReverseTable(*reversal);
    benchmark::DoNotOptimize(reversal->entry[1]);
  }
}
BENCHMARK(BM_BuildBothTables)->Unit(benchmark::kMicrosecond);

void BM_BuildTwiddleTableReference(benchmark::State& state) {
  auto table = std::make_unique<TwiddleTable>();
  for (auto _ : state) {
    BuildTwiddleTableReference(*table);
    benchmark::DoNotOptimize(table->element[0]);
  }
}
// Reported in milliseconds, unlike BM_BuildTwiddleTable: 1.5 here compares with 1500 there.
BENCHMARK(BM_BuildTwiddleTableReference)->Unit(benchmark::kMillisecond);

void BM_InverseTransform(benchmark::State& state) {
  TransformFixture f;
  for (auto _ : state) {
    state.PauseTiming();
    // Without this copy, the second iteration would transform the first one's output. The pause
    // keeps the copying out of the figure.
    std::memcpy(f.work.get(), f.spectrum.get(), sizeof(ComplexBuffer));
    state.ResumeTiming();
    InverseTransform(*f.work, *f.twiddles, *f.reversal, static_cast<unsigned>(state.range(0)));
    benchmark::DoNotOptimize(f.work->element[0]);
  }
}
// The two arguments reach InverseTransform as its last parameter through state.range(0), giving
// one result line each.
BENCHMARK(BM_InverseTransform)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_InverseTransformLiteral(benchmark::State& state) {
  TransformFixture f;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(f.work.get(), f.spectrum.get(), sizeof(ComplexBuffer));
    state.ResumeTiming();
    InverseTransformLiteral(*f.work, *f.twiddles, *f.reversal);
    benchmark::DoNotOptimize(f.work->element[0]);
  }
}
BENCHMARK(BM_InverseTransformLiteral)->Unit(benchmark::kMillisecond);

// Takes the same tables and input as BM_InverseTransformExactBlocked, so the two figures can be
// set side by side.
void BM_InverseTransformExactPlain(benchmark::State& state) {
  TransformFixture f;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(f.work.get(), f.spectrum.get(), sizeof(ComplexBuffer));
    state.ResumeTiming();
    InverseTransformExact(*f.work, *f.twiddles, *f.reversal);
    benchmark::DoNotOptimize(f.work->element[0]);
  }
}
BENCHMARK(BM_InverseTransformExactPlain)->Unit(benchmark::kMillisecond);

void BM_InverseTransformExactBlocked(benchmark::State& state) {
  TransformFixture f;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(f.work.get(), f.spectrum.get(), sizeof(ComplexBuffer));
    state.ResumeTiming();
    // The butterfly is passed in as an argument, so this times the blocked routine with
    // ButterflyExact specifically.
    InverseTransformBlocked(*f.work, *f.twiddles, *f.reversal, ButterflyExact);
    benchmark::DoNotOptimize(f.work->element[0]);
  }
}
BENCHMARK(BM_InverseTransformExactBlocked)->Unit(benchmark::kMillisecond);

}  // namespace
