// The field reader over a full-size spectrum text: 262144 pairs of typical
// fields, one pair per CR LF line, read as the import reads them.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "common/types.h"
#include "textio/field_reader.h"
#include "textio/field_reader_internal.h"
#include "textio/number_parse.h"

namespace {

// Writes the text once per run of the benchmark program; removed at exit.
const std::string& SpectrumTextPath() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr ? folder : "/tmp") + "/field_reader_bench_XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    std::mt19937_64 random(20150816);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-6, 2);
    std::string text;
    char line[64];
    for (int32_t i = 0; i < kTransformSize; ++i) {
      const int length = std::snprintf(line, sizeof line, "%.7E %.7E\r\n", mantissa(random) * std::pow(10.0, exponent(random)),
                                       mantissa(random) * std::pow(10.0, exponent(random)));
      text.append(line, static_cast<size_t>(length));
    }
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    close(fd);
    std::atexit([] { unlink(SpectrumTextPath().c_str()); });
    return name;
  }();
  return path;
}

void SetValueCounters(benchmark::State& state, int64_t valuesPerIteration) {
  state.SetItemsProcessed(state.iterations() * valuesPerIteration);
  state.counters["ns_per_value"] = benchmark::Counter(static_cast<double>(valuesPerIteration) * 1e-9,
                                                      benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

// OpenTextInput + ReadSingleField per value; the argument is the read size.
void BM_ReadSpectrumText(benchmark::State& state) {
  auto file = std::make_unique<TextInputFile>();
  int64_t values = 0;
  for (auto _ : state) {
    if (OpenTextInput(*file, SpectrumTextPath().c_str()) != 0) state.SkipWithError("cannot open");
    file->readSize = static_cast<size_t>(state.range(0));
    values = 0;
    float sum = 0.0f;
    while (!AtEndOfFile(*file)) {
      sum += ReadSingleField(*file);
      sum += ReadSingleField(*file);
      values += 2;
    }
    benchmark::DoNotOptimize(sum);
    CloseTextInput(*file);
  }
  SetValueCounters(state, values);
}
BENCHMARK(BM_ReadSpectrumText)->Arg(8192)->Arg(kTextBufferSize)->Unit(benchmark::kMillisecond);

// The same through the literal character-by-character path only.
void BM_ReadSpectrumTextLiteral(benchmark::State& state) {
  auto file = std::make_unique<TextInputFile>();
  int64_t values = 0;
  for (auto _ : state) {
    if (OpenTextInput(*file, SpectrumTextPath().c_str()) != 0) state.SkipWithError("cannot open");
    values = 0;
    float sum = 0.0f;
    Field field;
    while (!AtEndOfFile(*file)) {
      ReadFieldLiteral(*file, field);
      sum += FieldToSingle(field);
      ReadFieldLiteral(*file, field);
      sum += FieldToSingle(field);
      values += 2;
    }
    benchmark::DoNotOptimize(sum);
    CloseTextInput(*file);
  }
  SetValueCounters(state, values);
}
BENCHMARK(BM_ReadSpectrumTextLiteral)->Unit(benchmark::kMillisecond);

// Field splitting alone (ReadField, no conversion).
void BM_SplitSpectrumText(benchmark::State& state) {
  auto file = std::make_unique<TextInputFile>();
  int64_t values = 0;
  for (auto _ : state) {
    if (OpenTextInput(*file, SpectrumTextPath().c_str()) != 0) state.SkipWithError("cannot open");
    values = 0;
    int length = 0;
    Field field;
    while (!AtEndOfFile(*file)) {
      ReadField(*file, field);
      length += field.length;
      ReadField(*file, field);
      length += field.length;
      values += 2;
    }
    benchmark::DoNotOptimize(length);
    CloseTextInput(*file);
  }
  SetValueCounters(state, values);
}
BENCHMARK(BM_SplitSpectrumText)->Unit(benchmark::kMillisecond);

}  // namespace
