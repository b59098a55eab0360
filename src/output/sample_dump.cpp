#include "output/sample_dump.h"

#include "textio/output_file.h"

namespace {

// How many values are printed between two looks at the channel's error.
constexpr size_t kErrorCheckInterval = 4096;

}  // namespace

void PrintSampleDump(OutputChannel& channel, const float* elements, size_t valueCount) {
  for (size_t first = 0; first < valueCount; first += kErrorCheckInterval) {
    if (channel.error != 0) return;  // everything further would be dropped
    const size_t end = valueCount - first < kErrorCheckInterval ? valueCount : first + kErrorCheckInterval;
    for (size_t k = first; k < end; ++k) {
      PrintSingle(channel, elements[2 * k], false);
      PrintText(channel, " ", 1, false);
      PrintSingle(channel, elements[2 * k + 1], false);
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
