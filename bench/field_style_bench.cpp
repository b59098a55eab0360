// The field reader over whole files of 262144 pairs, one pair per CR LF
// line, each file written in one of the number styles that writers of
// spectra use. Each is read on one thread as the import's workers read it
// (the bulk read into slots of 64 Ki values) and, separately, one value at
// a time as the one-threaded import reads it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../examples/field_styles.h"
#include "common/types.h"
#include "textio/field_reader.h"
#include "textio/text_span.h"

namespace {

using field_styles::kStyleCount;
using field_styles::kStyles;

// The style's file, written once per run of the benchmark program and
// removed at exit.
std::vector<std::string> gPaths(kStyleCount);

void RemoveStyleFiles() {
  for (const std::string& path : gPaths) {
    if (!path.empty()) unlink(path.c_str());
  }
}

const std::string& StylePath(size_t index) {
  std::string& path = gPaths[index];
  if (!path.empty()) return path;
  std::string text;
  field_styles::AppendStyledPairs(index, kTransformSize, text);
  const char* folder = std::getenv("TMPDIR");
  path = std::string(folder != nullptr ? folder : "/tmp") + "/field_style_bench_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) std::abort();
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  static const bool registered = std::atexit(RemoveStyleFiles) == 0;
  (void)registered;
  return path;
}

void SetValueCounters(benchmark::State& state, int64_t valuesPerIteration) {
  state.SetItemsProcessed(state.iterations() * valuesPerIteration);
  state.counters["ns_per_value"] = benchmark::Counter(static_cast<double>(valuesPerIteration) * 1e-9,
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// The bulk read of the import's workers, 64 Ki values at a time.
void BM_ReadStyleInBulk(benchmark::State& state, size_t style) {
  const std::string path = StylePath(style);
  auto file = std::make_unique<TextInputFile>();
  std::vector<float> slot(65536);
  int64_t values = 0;
  for (auto _ : state) {
    if (OpenTextInput(*file, path.c_str()) != 0) state.SkipWithError("cannot open");
    values = 0;
    for (;;) {
      const size_t count = ReadSingleFields(*file, slot.data(), slot.size());
      values += static_cast<int64_t>(count);
      if (count < slot.size()) break;
    }
    benchmark::DoNotOptimize(slot.data());
    benchmark::ClobberMemory();
    CloseTextInput(*file);
  }
  SetValueCounters(state, values);
}

// One value at a time: the end test, then ReadSingleField.
void BM_ReadStyleByField(benchmark::State& state, size_t style) {
  const std::string path = StylePath(style);
  auto file = std::make_unique<TextInputFile>();
  int64_t values = 0;
  for (auto _ : state) {
    if (OpenTextInput(*file, path.c_str()) != 0) state.SkipWithError("cannot open");
    values = 0;
    float sum = 0.0f;
    while (!AtEndOfFile(*file)) {
      sum += ReadSingleField(*file);
      ++values;
    }
    benchmark::DoNotOptimize(sum);
    CloseTextInput(*file);
  }
  SetValueCounters(state, values);
}

const bool kRegistered = [] {
  for (size_t i = 0; i < kStyleCount; ++i) {
    benchmark::RegisterBenchmark((std::string("BM_ReadStyleInBulk/") + kStyles[i].name).c_str(), BM_ReadStyleInBulk, i)
        ->Unit(benchmark::kMillisecond);
  }
  for (size_t i = 0; i < kStyleCount; ++i) {
    benchmark::RegisterBenchmark((std::string("BM_ReadStyleByField/") + kStyles[i].name).c_str(), BM_ReadStyleByField, i)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
