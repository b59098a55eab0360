// Speed of the number texts. The sample dump renders 524288 real texts per
// run, so FormatSingle is measured on a mix like an inverse transform's
// output (magnitudes 1e-3 to 1e3 with full mantissas, either sign, a few
// zeros) and on uniformly random bit patterns.
#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "textio/number_to_text.h"
#include "textio/number_to_text_reference.h"
#include "textio/print.h"

namespace {

constexpr size_t kValueCount = 1 << 16;

const std::vector<float>& SignalMix() {
  static const std::vector<float> values = [] {
    std::mt19937_64 random(172600);
    std::uniform_real_distribution<double> decade(-3.0, 3.0);
    std::vector<float> v(kValueCount);
    for (float& x : v) {
      if (random() % 100 == 0) {
        x = 0.0f;
        continue;
      }
      x = static_cast<float>(std::pow(10.0, decade(random)));
      if (random() % 2 != 0) x = -x;
    }
    return v;
  }();
  return values;
}

const std::vector<float>& RandomBits() {
  static const std::vector<float> values = [] {
    std::mt19937 random(20150816);
    std::vector<float> v(kValueCount);
    for (float& x : v) x = std::bit_cast<float>(static_cast<uint32_t>(random()));
    return v;
  }();
  return values;
}

template <int (*Format)(float, char*)>
void RunFormat(benchmark::State& state, const std::vector<float>& values) {
  char out[kSingleTextCapacity];
  size_t i = 0;
  for (auto _ : state) {
    int length = Format(values[i], out);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(out);
    i = (i + 1) & (kValueCount - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_FormatSingle_SignalMix(benchmark::State& state) { RunFormat<FormatSingle>(state, SignalMix()); }
void BM_FormatSingle_RandomBits(benchmark::State& state) { RunFormat<FormatSingle>(state, RandomBits()); }
void BM_FormatSingleReference_SignalMix(benchmark::State& state) {
  RunFormat<FormatSingleReference>(state, SignalMix());
}
void BM_FormatSingleReference_RandomBits(benchmark::State& state) {
  RunFormat<FormatSingleReference>(state, RandomBits());
}

void BM_FormatInt32(benchmark::State& state) {
  std::mt19937 random(92600);
  std::vector<int32_t> values(kValueCount);
  for (int32_t& v : values) v = static_cast<int32_t>(random()) >> (random() % 32);
  char out[kInt32TextCapacity];
  size_t i = 0;
  for (auto _ : state) {
    int length = FormatInt32(values[i], out);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(out);
    i = (i + 1) & (kValueCount - 1);
  }
  state.SetItemsProcessed(state.iterations());
}

// The whole print path of the sample dump into a channel that drops its
// bytes (no descriptor), so the figure is rendering plus buffering.
void BM_PrintSingle_SignalMix(benchmark::State& state) {
  static OutputChannel channel;
  channel.fd = -1;
  const std::vector<float>& values = SignalMix();
  size_t i = 0;
  for (auto _ : state) {
    PrintSingle(channel, values[i], false);
    i = (i + 1) & (kValueCount - 1);
  }
  benchmark::DoNotOptimize(channel.used);
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_FormatSingle_SignalMix);
BENCHMARK(BM_FormatSingle_RandomBits);
BENCHMARK(BM_FormatSingleReference_SignalMix);
BENCHMARK(BM_FormatSingleReference_RandomBits);
BENCHMARK(BM_FormatInt32);
BENCHMARK(BM_PrintSingle_SignalMix);

}  // namespace
