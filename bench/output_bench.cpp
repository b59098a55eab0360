// The recording and the sample dump of a full buffer, written into a
// temporary folder under /tmp; and the dump's formatting alone, to show what
// the printing adds to FormatSingle.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include <benchmark/benchmark.h>

#include "output/output_files.h"
#include "output/recording.h"
#include "output/sample_dump.h"
#include "textio/number_to_text.h"
#include "textio/print.h"

namespace {

constexpr size_t kElements = 2 * static_cast<size_t>(kTransformSize);

// A folder of its own under /tmp, removed with the one file put in it.
struct BenchFolder {
  BenchFolder() {
    char pattern[] = "/tmp/s2i-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path = pattern;
  }
  ~BenchFolder() {
    if (path.empty()) return;
    unlink(File().c_str());
    rmdir(path.c_str());
  }
  std::string File() const { return path + "/output"; }
  std::string path;
};

// What the inverse transform leaves: a few carriers under noise, with the
// unscaled transform's large magnitudes.
std::unique_ptr<ComplexBuffer> SignalBuffer() {
  std::unique_ptr<ComplexBuffer> buffer(new ComplexBuffer());
  std::mt19937 generator(20150816);
  std::normal_distribution<double> noise(0.0, 300.0);
  for (size_t k = 0; k < static_cast<size_t>(kTransformSize); ++k) {
    const double t = static_cast<double>(k);
    const double carrier = 2500.0 * std::cos(0.0123 * t) + 800.0 * std::cos(1.234 * t + 0.5);
    buffer->element[2 * k] = static_cast<float>(carrier + noise(generator));
    buffer->element[2 * k + 1] = static_cast<float>(2500.0 * std::sin(0.0123 * t) + noise(generator));
  }
  return buffer;
}

void BM_WriteRecording(benchmark::State& state) {
  BenchFolder folder;
  if (folder.path.empty()) {
    state.SkipWithError("cannot create a folder under /tmp");
    return;
  }
  auto buffer = SignalBuffer();
  auto console = std::make_unique<OutputChannel>();  // echoes dropped
  const std::string target = folder.File();
  for (auto _ : state) {
    if (WriteRecordingFile(target.c_str(), *buffer, *console) != 0) {
      state.SkipWithError("WriteRecordingFile failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (132 + 4 * static_cast<int64_t>(kElements)));
}
BENCHMARK(BM_WriteRecording)->Unit(benchmark::kMillisecond);

void BM_WriteSampleDump(benchmark::State& state) {
  BenchFolder folder;
  if (folder.path.empty()) {
    state.SkipWithError("cannot create a folder under /tmp");
    return;
  }
  auto buffer = SignalBuffer();
  const std::string target = folder.File();
  for (auto _ : state) {
    if (WriteSampleDumpFile(target.c_str(), *buffer) != 0) {
      state.SkipWithError("WriteSampleDumpFile failed");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kElements));
}
BENCHMARK(BM_WriteSampleDump)->Unit(benchmark::kMillisecond);

// The dump printed to a channel that drops its bytes: formatting and
// buffering without the file.
void BM_PrintSampleDumpDiscarded(benchmark::State& state) {
  auto buffer = SignalBuffer();
  auto channel = std::make_unique<OutputChannel>();
  for (auto _ : state) {
    PrintSampleDump(*channel, buffer->element, static_cast<size_t>(kTransformSize));
    benchmark::DoNotOptimize(channel->used);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kElements));
}
BENCHMARK(BM_PrintSampleDumpDiscarded)->Unit(benchmark::kMillisecond);

// FormatSingle alone over the same elements: the floor for the dump.
void BM_FormatSingleOverBuffer(benchmark::State& state) {
  auto buffer = SignalBuffer();
  char text[kSingleTextCapacity];
  for (auto _ : state) {
    size_t total = 0;
    for (size_t i = 0; i < kElements; ++i) {
      total += static_cast<size_t>(FormatSingle(buffer->element[i], text));
    }
    benchmark::DoNotOptimize(total);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kElements));
}
BENCHMARK(BM_FormatSingleOverBuffer)->Unit(benchmark::kMillisecond);

}  // namespace
