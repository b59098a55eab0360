// The field reader over full-size spectrum texts of 262144 pairs, one pair
// per CR LF line, read as the import reads them: one text of the common
// printed form only, and one mixing the field styles of real files.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>
#include <random>
#include <string>

#include "common/types.h"
#include "textio/field_reader.h"
#include "textio/text_span.h"
#include "textio/field_reader_internal.h"
#include "textio/text_to_number.h"

namespace {

// A scratch file holding text, written once per run of the benchmark
// program and removed at exit.
std::string WriteScratchText(const std::string& text) {
  const char* folder = std::getenv("TMPDIR");
  std::string name = std::string(folder != nullptr ? folder : "/tmp") + "/field_reader_bench_XXXXXX";
  int fd = mkstemp(name.data());
  if (fd < 0) std::abort();
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
  close(fd);
  return name;
}

// Every pair in the common printed form: "%.7E %.7E" and CR LF.
const std::string& SpectrumTextPath() {
  static const std::string path = [] {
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
    std::string name = WriteScratchText(text);
    std::atexit([] { unlink(SpectrumTextPath().c_str()); });
    return name;
  }();
  return path;
}

// A mix of field styles as observers' files hold them: low noise in
// "%.7E %.7E" lines mostly, with a few tones, and among them fixed-point
// "%.9f" lines, comma and tab separators, "D" exponents and bare integers.
const std::string& MixedTextPath() {
  static const std::string path = [] {
    std::mt19937_64 random(172600);
    std::uniform_real_distribution<double> noise(-1.0e-3, 1.0e-3);
    std::string text = "20150816 172600 0 0\r\n";
    char line[96];
    for (int32_t m = 0; m < kTransformSize; ++m) {
      double re = noise(random);
      double im = noise(random);
      if (m == kTransformSize / 2) re += 12.5;
      if (m == kTransformSize / 2 + 1000) {
        re += 3.25;
        im -= 1.75;
      }
      int length;
      if (m % 1009 == 0) {
        length = std::snprintf(line, sizeof line, "%.7E %.7E\r\n", re, im);
        for (int i = 0; i < length; ++i) {
          if (line[i] == 'E') line[i] = 'D';
        }
      } else if (m % 211 == 0) {
        length = std::snprintf(line, sizeof line, "%lld %lld\r\n", static_cast<long long>(re * 1000),
                               static_cast<long long>(im * 1000));
      } else if (m % 97 == 0) {
        length = std::snprintf(line, sizeof line, "%.7E,%.7E\r\n", re, im);
      } else if (m % 101 == 0) {
        length = std::snprintf(line, sizeof line, "%.7E\t%.7E\r\n", re, im);
      } else if (m % 53 == 0) {
        length = std::snprintf(line, sizeof line, "%.9f %.9f\r\n", re, im);
      } else {
        length = std::snprintf(line, sizeof line, "%.7E %.7E\r\n", re, im);
      }
      text.append(line, static_cast<size_t>(length));
    }
    std::string name = WriteScratchText(text);
    std::atexit([] { unlink(MixedTextPath().c_str()); });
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
    SetTextReadSize(*file, static_cast<size_t>(state.range(0)));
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

// A text through the bulk read the import's workers use, into a slot of
// 64 Ki values at a time: the spectrum text (0) or the mixed text (1).
void BM_ReadTextInBulk(benchmark::State& state) {
  const std::string path = state.range(0) == 0 ? SpectrumTextPath() : MixedTextPath();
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
BENCHMARK(BM_ReadTextInBulk)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The mixed text read as the import reads it: the header, then pairs.
void BM_ReadMixedText(benchmark::State& state) {
  auto file = std::make_unique<TextInputFile>();
  int64_t values = 0;
  for (auto _ : state) {
    if (OpenTextInput(*file, MixedTextPath().c_str()) != 0) state.SkipWithError("cannot open");
    int32_t header = ReadInt32Field(*file);
    header += ReadInt32Field(*file);
    float sum = ReadSingleField(*file);
    sum += ReadSingleField(*file);
    values = 0;
    while (!AtEndOfFile(*file)) {
      sum += ReadSingleField(*file);
      sum += ReadSingleField(*file);
      values += 2;
    }
    benchmark::DoNotOptimize(header);
    benchmark::DoNotOptimize(sum);
    CloseTextInput(*file);
  }
  SetValueCounters(state, values);
}
BENCHMARK(BM_ReadMixedText)->Unit(benchmark::kMillisecond);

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
