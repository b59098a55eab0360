#include "output/sample_dump.h"

#include <cerrno>
#include <memory>
#include <new>

#include "common/ordered_chunks.h"
#include "textio/number_to_text.h"

namespace {

// How many values are printed between two looks at the channel's error.
constexpr size_t kErrorCheckInterval = 4096;

// One value's text: two real texts and the blank between them.
constexpr size_t kValueTextCapacity = 2 * kSingleTextCapacity + 1;

// The dump is formatted in chunks on worker threads and written in order.
// Large chunks keep the threads' hand-overs rare; without working memory
// from the run, small slots of its own keep the memory it adds low.
constexpr size_t kMostChunkValues = 8192;
constexpr size_t kOwnChunkValues = 2048;
constexpr unsigned kMostWorkers = 8;

}  // namespace

void PrintSampleDump(OutputChannel& channel, const float* elements, size_t valueCount) {
  for (size_t first = 0; first < valueCount; first += kErrorCheckInterval) {
    if (channel.error != 0) return;  // everything further would be dropped
    const size_t end = valueCount - first < kErrorCheckInterval ? valueCount : first + kErrorCheckInterval;
    // The same bytes as PrintSingle, PrintText(" "), PrintSingle for each
    // value, formatted straight into the channel's buffer as many values at
    // a time as surely fit.
    for (size_t k = first; k < end;) {
      if (kChannelBufferSize - channel.used < kValueTextCapacity) (void)FlushChannel(channel);
      size_t fit = (kChannelBufferSize - channel.used) / kValueTextCapacity;
      if (fit > end - k) fit = end - k;
      char* out = reinterpret_cast<char*>(channel.buffer + channel.used);
      channel.used += FormatSinglePairs(elements + 2 * k, fit, out);
      k += fit;
    }
  }
}

int WriteSampleDump(OutputChannel& out, const OutputWork& work) {
  unsigned workers = work.workers < kMostWorkers ? work.workers : kMostWorkers;
  unsigned slots = workers + 2;
  void* scratch = work.memory.start;
  const size_t scratchBytes = work.memory.size;
  std::unique_ptr<char[]> own;
  size_t chunkValues = kOwnChunkValues;
  if (scratch != nullptr && scratchBytes / slots / kValueTextCapacity >= 1) {
    chunkValues = scratchBytes / slots / kValueTextCapacity;
    if (chunkValues > kMostChunkValues) chunkValues = kMostChunkValues;
    // Scratch to spare makes more slots: with few workers, they go on
    // formatting while the calling thread does the run's work meanwhile.
    const size_t fit = scratchBytes / (chunkValues * kValueTextCapacity);
    if (workers > 0) slots = static_cast<unsigned>(fit < kMostWorkers + 2 ? fit : kMostWorkers + 2);
  } else {
    // Memory of its own; with less to be had, fewer slots and no workers.
    for (;;) {
      own.reset(new (std::nothrow) char[(workers + 2) * kOwnChunkValues * kValueTextCapacity]);
      if (own || workers == 0) break;
      workers = 0;
    }
    if (!own) return ENOMEM;
    scratch = own.get();
    slots = workers + 2;
  }
  char* const text = static_cast<char*>(scratch);
  const size_t slotBytes = chunkValues * kValueTextCapacity;
  const ComplexBuffer& buffer = *work.signal;

  const size_t values = static_cast<size_t>(kTransformSize);
  const size_t chunks = (values + chunkValues - 1) / chunkValues;
  size_t length[kMostWorkers + 2] = {};
  bool cancelled = false;
  RunChunksInOrder(
      chunks, workers, slots,
      [&](size_t chunk, unsigned slot, unsigned) {
        size_t first = chunk * chunkValues;
        size_t count = values - first < chunkValues ? values - first : chunkValues;
        length[slot] = FormatSinglePairs(buffer.element + 2 * first, count, text + slot * slotBytes);
      },
      [&](size_t, unsigned slot) {
        if (cancelled) return false;
        WriteBytes(out, text + slot * slotBytes, length[slot]);
        return out.error == 0;
      },
      [&] { cancelled = work.meanwhile != nullptr && !work.meanwhile(work.meanwhileContext); });
  return cancelled ? ECANCELED : 0;
}
