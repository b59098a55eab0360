#include "run/outputs.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "output/iq16.h"
#include "output/recording.h"
#include "output/sample_dump.h"
#include "output/sigmf.h"
#include "run/thread_policy.h"

namespace {

// Every output a run can write, in the fixed order.
constexpr OutputNaming kFixed = OutputNaming::kFixed;
constexpr OutputNaming kAfterBase = OutputNaming::kAfterBase;
constexpr OutputSource kImport = OutputSource::kImport;
constexpr OutputSource kSignal = OutputSource::kSignal;
constexpr bool RunOptions::*kSigmf = &RunOptions::sigmf;
constexpr bool RunOptions::*kIq16 = &RunOptions::iq16;
constexpr OutputDescription kOutputs[] = {
    {"fft.dat", kFixed, kImport, nullptr, 0, 0, nullptr, nullptr},
    {".wav", kAfterBase, kSignal, WriteRecording, 0, 0, nullptr, nullptr},
    {"out.txt", kFixed, kSignal, WriteSampleDump, kMostDumpWorkers, kSampleDumpMemory, nullptr, nullptr},
    {"_IQ.wav", OutputNaming::kAfterBaseTimeAndFrequency, kSignal, WriteIq16Recording, 0, 0, kIq16, nullptr},
    // The SigMF pairs, the meta files last: once one stands under its name,
    // the data it describes does too.
    {".sigmf-data", kAfterBase, kSignal, WriteSigmfData, 0, 0, kSigmf, nullptr},
    {"-ci16.sigmf-data", kAfterBase, kSignal, WriteIq16SigmfData, 0, 0, kSigmf, kIq16},
    {".sigmf-meta", kAfterBase, kSignal, WriteSigmfMeta, 0, 0, kSigmf, nullptr},
    {"-ci16.sigmf-meta", kAfterBase, kSignal, WriteIq16SigmfMeta, 0, 0, kSigmf, kIq16},
};
static_assert(sizeof kOutputs / sizeof kOutputs[0] <= kMostOutputs, "room for every output");

// The import writes one output, which every run writes.
constexpr bool OneOutputFromTheImport() {
  int count = 0;
  for (const OutputDescription& kind : kOutputs) {
    if (kind.source != OutputSource::kImport) continue;
    if (kind.wantedBy != nullptr) return false;
    ++count;
  }
  return count == 1;
}
static_assert(OneOutputFromTheImport(), "one output written by the import, always");

// The files' buffers are large, and there is one run at a time.
OutputFile gFiles[kMostOutputs];

// "_<yyyymmdd>_<hhmmss>Z" and "_<f>Hz", or the parts not known left out.
// At most 17 + 23 characters.
size_t PutTimeAndFrequency(char* out, const RunOptions& options, const CaptureTime& start) {
  int length = 0;
  if (start.known) {
    const UtcMoment& m = start.first;
    length += std::snprintf(out, 18, "_%04d%02d%02d_%02d%02d%02dZ", m.year, m.month, m.day, m.hour, m.minute,
                            m.second);
  }
  if (options.frequencyGiven) {
    const double whole = std::nearbyint(options.frequencyHz);
    if (whole < 18446744073709551616.0) {
      length += std::snprintf(out + length, 24, "_%lluHz", static_cast<unsigned long long>(whole));
    }
  }
  return static_cast<size_t>(length);
}

void NameOutput(OutcomeName& name, const BaseName& base, const OutputDescription& kind, const RunOptions& options,
                const CaptureTime& start) {
  size_t length = 0;
  if (kind.naming != OutputNaming::kFixed) {
    length = std::strlen(base.text);
    std::memcpy(name.text, base.text, length);
  }
  if (kind.naming == OutputNaming::kAfterBaseTimeAndFrequency) {
    length += PutTimeAndFrequency(name.text + length, options, start);
  }
  const size_t ending = std::strlen(kind.name);
  std::memcpy(name.text + length, kind.name, ending);
  name.text[length + ending] = '\0';
  static_assert(sizeof name.text >= sizeof base.text + 17 + 23 + 16, "room for a base name, its parts and an ending");
}

}  // namespace

void ListOutputs(const BaseName& base, const RunOptions& options, const CaptureTime& start, RunOutputs& outputs) {
  outputs.count = 0;
  for (const OutputDescription& kind : kOutputs) {
    if (kind.wantedBy != nullptr && !(options.*kind.wantedBy)) continue;
    if (kind.alsoWantedBy != nullptr && !(options.*kind.alsoWantedBy)) continue;
    RunOutput& output = outputs.item[outputs.count];
    output = RunOutput();
    output.kind = &kind;
    NameOutput(output.name, base, kind, options, start);
    output.file = &gFiles[outputs.count];
    ++outputs.count;
  }
}
