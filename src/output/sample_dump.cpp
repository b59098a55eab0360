#include "output/sample_dump.h"

#include <vector>

#include "common/ordered_chunks.h"
#include "textio/number_text.h"
#include "textio/output_file.h"

namespace {

// How many values are printed between two looks at the channel's error.
constexpr size_t kErrorCheckInterval = 4096;

// One value's text: two real texts and the blank between them.
constexpr size_t kValueTextCapacity = 2 * kSingleTextCapacity + 1;

// The dump is formatted in chunks on worker threads and written in order.
// A slot holds one chunk's text: at most 2048 * 29 bytes, about 40 KB for
// typical values, so the slots add little to the run's memory.
constexpr size_t kChunkValues = 2048;
constexpr size_t kSlotCapacity = kChunkValues * kValueTextCapacity;
constexpr unsigned kMostWorkers = 4;

// Formats values [first, first + count) into out; returns the length.
size_t FormatValues(const float* elements, size_t first, size_t count, char* out) {
  char* const start = out;
  for (size_t k = first; k < first + count; ++k) {
    out += FormatSingle(elements[2 * k], out);
    *out++ = ' ';
    out += FormatSingle(elements[2 * k + 1], out);
  }
  return static_cast<size_t>(out - start);
}

}  // namespace

void PrintSampleDump(OutputChannel& channel, const float* elements, size_t valueCount) {
  for (size_t first = 0; first < valueCount; first += kErrorCheckInterval) {
    if (channel.error != 0) return;  // everything further would be dropped
    const size_t end = valueCount - first < kErrorCheckInterval ? valueCount : first + kErrorCheckInterval;
    // The same bytes as PrintSingle, PrintText(" "), PrintSingle, formatted
    // straight into the channel's buffer: this loop runs 262144 times.
    for (size_t k = first; k < end; ++k) {
      if (kChannelBufferSize - channel.used < kValueTextCapacity) (void)FlushChannel(channel);
      char* out = reinterpret_cast<char*>(channel.buffer + channel.used);
      char* const start = out;
      out += FormatSingle(elements[2 * k], out);
      *out++ = ' ';
      out += FormatSingle(elements[2 * k + 1], out);
      channel.used += static_cast<size_t>(out - start);
    }
  }
}

int WriteSampleDumpTo(const char* name, const ComplexBuffer& buffer) {
  OutputFile file;
  int error = BeginOutputFile(file, name);
  if (error != 0) return error;

  const size_t values = static_cast<size_t>(kTransformSize);
  const size_t chunks = (values + kChunkValues - 1) / kChunkValues;
  const unsigned workers = SpareWorkers(kMostWorkers);
  const unsigned slots = workers + 2;
  std::vector<char> text(slots * kSlotCapacity);
  std::vector<size_t> length(slots);
  RunChunksInOrder(
      chunks, workers, slots,
      [&](size_t chunk, unsigned slot) {
        size_t first = chunk * kChunkValues;
        size_t count = values - first < kChunkValues ? values - first : kChunkValues;
        length[slot] = FormatValues(buffer.element, first, count, text.data() + slot * kSlotCapacity);
      },
      [&](size_t, unsigned slot) {
        PrintText(file.channel, text.data() + slot * kSlotCapacity, length[slot], false);
        return file.channel.error == 0;
      });
  error = CommitOutputFile(file);
  if (error != 0) AbandonOutputFile(file);
  return error;
}

int WriteSampleDump(const ComplexBuffer& buffer) { return WriteSampleDumpTo(kSampleDumpName, buffer); }
