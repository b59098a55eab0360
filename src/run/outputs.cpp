/*
 * Builds a run's output records from one fixed table, keeping its order, each pointing to its
 * table entry and to a static file that the next listing hands out again.
 */
#include "run/outputs.h"

#include <cstring>

#include "output/recording.h"
#include "output/sample_dump.h"
#include "run/thread_policy.h"

namespace {

// Every output a run can write, in the fixed order.
constexpr OutputDescription kOutputs[] = {
    {"fft.dat", false, OutputSource::kImport, nullptr, 0, 0, nullptr},
    {".wav", true, OutputSource::kSignal, WriteRecording, 0, 0, nullptr},
    {"out.txt", false, OutputSource::kSignal, WriteSampleDump, kMostDumpWorkers, kSampleDumpMemory, nullptr},
};
static_assert(sizeof kOutputs / sizeof kOutputs[0] <= kMostOutputs, "room for every output");

// The files' buffers are large, and there is one run at a time.
OutputFile gFiles[kMostOutputs];

void NameOutput(OutcomeName& name, const BaseName& base, const OutputDescription& kind) {
  size_t length = 0;
  if (kind.afterBase) {
    length = std::strlen(base.text);
    std::memcpy(name.text, base.text, length);
  }
  const size_t ending = std::strlen(kind.name);
  std::memcpy(name.text + length, kind.name, ending);
  name.text[length + ending] = '\0';
  // Endings of up to 12 characters fit, since the base name's own zero byte makes room for the new
  // one.
  static_assert(sizeof name.text >= sizeof base.text + 12, "room for a base name and an ending");
}

}  // namespace

void ListOutputs(const BaseName& base, const RunOptions& options, RunOutputs& outputs) {
  outputs.count = 0;
  for (const OutputDescription& kind : kOutputs) {
    // A skipped entry takes no place: the next one gets the record and file it would have had.
    if (kind.wantedBy != nullptr && !(options.*kind.wantedBy)) continue;
    RunOutput& output = outputs.item[outputs.count];
    // Clears the error and memory span an earlier listing may have left.
    output = RunOutput();
    output.kind = &kind;
    NameOutput(output.name, base, kind);
    output.file = &gFiles[outputs.count];
    ++outputs.count;
  }
}
