#include "output/sample_dump.h"

#include "textio/number_text.h"
#include "textio/output_file.h"

namespace {

// How many values are printed between two looks at the channel's error.
constexpr size_t kErrorCheckInterval = 4096;

// One value's text: two real texts and the blank between them.
constexpr size_t kValueTextCapacity = 2 * kSingleTextCapacity + 1;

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
  PrintSampleDump(file.channel, buffer.element, static_cast<size_t>(kTransformSize));
  error = CommitOutputFile(file);
  if (error != 0) AbandonOutputFile(file);
  return error;
}

int WriteSampleDump(const ComplexBuffer& buffer) { return WriteSampleDumpTo(kSampleDumpName, buffer); }
