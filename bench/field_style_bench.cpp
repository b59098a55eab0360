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

#include "common/types.h"
#include "textio/field_reader.h"
#include "textio/text_span.h"

namespace {

// One value's text in a style, appended to text.
using StylePrinter = void (*)(double value, std::string& text);

void AppendPrintf(std::string& text, const char* format, double value) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof buffer, format, value);
  text.append(buffer, static_cast<size_t>(length));
}

// The shortest digits that give the binary32 value back, in exponent form
// with the given letter ("4.914519E-04") or in fixed form.
void AppendShortest(std::string& text, double value, char letter, bool fixed) {
  char buffer[64];
  const std::to_chars_result result = std::to_chars(
      buffer, buffer + sizeof buffer, static_cast<float>(value), fixed ? std::chars_format::fixed : std::chars_format::scientific);
  for (char* c = buffer; c < result.ptr; ++c) {
    if (*c == 'e') *c = letter;
  }
  text.append(buffer, result.ptr);
}

struct Style {
  const char* name;
  StylePrinter print;
  char separator;  // between the two values of a line
  // Values are uniform in [-10, 10) times 10^k, k from lowDecade to
  // highDecade.
  int lowDecade;
  int highDecade;
};

// The styles: the exponent forms of C's printf at 7, 8, 9 and 6 fraction
// digits; shortest digits (varying mantissa lengths, trailing zeros gone)
// with E, D and e exponents and in fixed form; "%.9G", which switches
// between the two forms; fixed forms; bare integers; comma and tab
// separators; and the mix of the whole-run observation in that style.
void PrintE7(double v, std::string& t) { AppendPrintf(t, "%.7E", v); }
void PrintE8(double v, std::string& t) { AppendPrintf(t, "%.8E", v); }
void PrintE9(double v, std::string& t) { AppendPrintf(t, "%.9E", v); }
void PrintE6(double v, std::string& t) { AppendPrintf(t, "%.6E", v); }
void PrintShortestE(double v, std::string& t) { AppendShortest(t, v, 'E', false); }
void PrintShortestD(double v, std::string& t) { AppendShortest(t, v, 'D', false); }
void PrintShortestLower(double v, std::string& t) { AppendShortest(t, v, 'e', false); }
void PrintShortestFixed(double v, std::string& t) { AppendShortest(t, v, 'e', true); }
void PrintG9(double v, std::string& t) { AppendPrintf(t, "%.9G", v); }
void PrintF6(double v, std::string& t) { AppendPrintf(t, "%.6f", v); }
void PrintF(double v, std::string& t) { AppendPrintf(t, "%f", v); }
void PrintInteger(double v, std::string& t) { AppendPrintf(t, "%.0f", std::trunc(v)); }
// The whole-run observation's mix (examples/make_example.cpp --mixed),
// chosen here by a second generator: "%.8E", shortest digits, "%.9f",
// "%.7E".
void PrintMixed(double v, std::string& t) {
  static uint64_t state = 88172645463325252ull;
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  const unsigned pick = static_cast<unsigned>(state % 10);
  if (pick < 4) {
    PrintE8(v, t);
  } else if (pick < 7) {
    PrintShortestE(v, t);
  } else if (pick < 9) {
    AppendPrintf(t, "%.9f", v);
  } else {
    PrintE7(v, t);
  }
}

const Style kStyles[] = {
    {"E7", PrintE7, ' ', -6, 2},
    {"E8", PrintE8, ' ', -6, 2},
    {"E9", PrintE9, ' ', -6, 2},
    {"E6", PrintE6, ' ', -6, 2},
    {"ShortestE", PrintShortestE, ' ', -6, 2},
    {"ShortestD", PrintShortestD, ' ', -6, 2},
    {"ShortestLowerE", PrintShortestLower, ' ', -6, 2},
    {"ShortestFixed", PrintShortestFixed, ' ', -4, 2},
    {"G9", PrintG9, ' ', -6, 2},
    {"F6", PrintF6, ' ', -1, 2},
    {"FSmall", PrintF, ' ', -4, -3},
    {"Integer", PrintInteger, ' ', 0, 5},
    {"E7Comma", PrintE7, ',', -6, 2},
    {"ShortestTab", PrintShortestE, '\t', -6, 2},
    {"Mixed", PrintMixed, ' ', -4, -3},
};
constexpr size_t kStyleCount = sizeof kStyles / sizeof kStyles[0];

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
  const Style& style = kStyles[index];
  std::mt19937_64 random(20150816 + index);
  std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
  std::uniform_int_distribution<int> decade(style.lowDecade, style.highDecade);
  std::string text;
  for (int32_t i = 0; i < kTransformSize; ++i) {
    style.print(mantissa(random) * std::pow(10.0, decade(random)), text);
    text += style.separator;
    style.print(mantissa(random) * std::pow(10.0, decade(random)), text);
    text += "\r\n";
  }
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
