#include "run/outputs.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "output/iq16.h"
#include "output/recording.h"
#include "output/sample_dump.h"
#include "output/sigmf.h"
#include "run/phase_times.h"
#include "run/thread_policy.h"
#include "system/tasks.h"

#ifndef SPECTRUM2IQ_VERSION
#define SPECTRUM2IQ_VERSION "unknown"
#endif

namespace {

constexpr OutputNaming kAfterBase = OutputNaming::kAfterBase;
constexpr bool RunOptions::*kSigmf = &RunOptions::sigmf;
constexpr bool RunOptions::*kIq16 = &RunOptions::iq16;

// Every output a run can write, in the fixed order.
constexpr OutputDescription kOutputs[] = {
    {.name = "fft.dat", .source = OutputSource::kImport},
    {.name = ".wav", .naming = kAfterBase, .write = WriteRecording},
    {.name = "out.txt",
     .write = WriteSampleDump,
     .mostWorkers = kMostDumpWorkers,
     .othersMeanwhile = true,
     .memoryWanted = kSampleDumpMemory},
    {.name = "_IQ.wav",
     .naming = OutputNaming::kAfterBaseTimeAndFrequency,
     .write = WriteIq16Recording,
     .wantedBy = kIq16},
    // The SigMF pairs, the meta files last: once one stands under its name,
    // the data it describes does too.
    {.name = ".sigmf-data", .naming = kAfterBase, .write = WriteSigmfData, .wantedBy = kSigmf},
    {.name = "-ci16.sigmf-data",
     .naming = kAfterBase,
     .write = WriteIq16SigmfData,
     .wantedBy = kSigmf,
     .alsoWantedBy = kIq16},
    {.name = ".sigmf-meta", .naming = kAfterBase, .write = WriteSigmfMeta, .wantedBy = kSigmf},
    {.name = "-ci16.sigmf-meta",
     .naming = kAfterBase,
     .write = WriteIq16SigmfMeta,
     .wantedBy = kSigmf,
     .alsoWantedBy = kIq16},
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

// At most one output has the others written meanwhile: one from the signal
// whose write function has workers to format on.
constexpr bool OthersMeanwhileAtMostOnce() {
  int count = 0;
  for (const OutputDescription& kind : kOutputs) {
    if (!kind.othersMeanwhile) continue;
    if (kind.source != OutputSource::kSignal || kind.mostWorkers == 0) return false;
    ++count;
  }
  return count <= 1;
}
static_assert(OthersMeanwhileAtMostOnce(), "the others written meanwhile beside one output with workers at most");

// The program as the outputs that describe the observation name it.
constexpr const char* kRecorder = "spectrum2iq " SPECTRUM2IQ_VERSION;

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

OutputWork WorkFor(const SignalOutputsSource& source, const RunOutput& output) {
  OutputWork work;
  work.signal = source.signal;
  work.console = source.console;
  work.memory = output.memory;
  work.workers = output.kind->mostWorkers == 0 ? 0 : WorkersForStep(output.kind->mostWorkers);
  work.baseName = source.base->text;
  work.captureStart = source.start->known ? source.start->text : nullptr;
  work.captureFirst = source.start->known ? &source.start->first : nullptr;
  work.captureEnd = source.start->known ? &source.start->end : nullptr;
  work.recorder = kRecorder;
  work.frequencyGiven = source.options->frequencyGiven;
  work.frequencyHz = source.options->frequencyHz;
  work.iq16Scale = source.iq16Scale;
  return work;
}

// Creates the output's file, prints its bytes and completes the file, which
// takes its name only when placed, keeping the first failure in output.error.
void WriteOutput(RunOutput& output, OutputWork work) {
  OutputFile& file = *output.file;
  output.error = BeginOutputFile(file, output.name.text);
  if (output.error == 0) output.error = output.kind->write(file.channel, work);
  if (output.error == 0) output.error = CompleteOutputFile(file);
}

// The outputs from the signal other than the one whose text is being
// formatted, written in the fixed order once.
struct OtherOutputs {
  RunOutputs* outputs = nullptr;
  const SignalOutputsSource* source = nullptr;
  const RunOutput* formatted = nullptr;
  bool written = false;
};

// Writes them; false when one failed.
bool WriteOtherOutputs(void* context) {
  OtherOutputs& others = *static_cast<OtherOutputs*>(context);
  others.written = true;
  bool allWritten = true;
  for (size_t i = 0; i < others.outputs->count; ++i) {
    RunOutput& output = others.outputs->item[i];
    if (output.kind->source != OutputSource::kSignal || &output == others.formatted) continue;
    WriteOutput(output, WorkFor(*others.source, output));
    allWritten = allWritten && output.error == 0;
  }
  return allWritten;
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

RunOutput& ImportedOutput(RunOutputs& outputs) {
  for (size_t i = 0;; ++i) {
    if (outputs.item[i].kind->source == OutputSource::kImport) return outputs.item[i];
  }
}

void LendOutputMemory(RunOutputs& outputs, MemorySpan free) {
  for (size_t i = 0; i < outputs.count; ++i) {
    RunOutput& output = outputs.item[i];
    const size_t wanted = output.kind->memoryWanted;
    if (wanted == 0 || wanted > free.size) continue;
    output.memory = {free.start, wanted};
    free.start += wanted;
    free.size -= wanted;
  }
}

// The output whose text is formatted on workers is begun first, and the
// others (the recording) are written on this thread while its first text
// is formatted. When it cannot begin, or stops before that, the others are
// still written: their console echoes belong to every run that reads its
// text.
void WriteSignalOutputs(RunOutputs& outputs, const SignalOutputsSource& source) {
  OtherOutputs others;
  others.outputs = &outputs;
  others.source = &source;
  for (size_t i = 0; i < outputs.count && others.formatted == nullptr; ++i) {
    if (outputs.item[i].kind->othersMeanwhile) others.formatted = &outputs.item[i];
  }
  if (others.formatted != nullptr) {
    RunOutput& formatted = outputs.item[others.formatted - outputs.item];
    OutputWork work = WorkFor(source, formatted);
    work.meanwhile = WriteOtherOutputs;
    work.meanwhileContext = &others;
    WriteOutput(formatted, work);
  }
  if (!others.written) (void)WriteOtherOutputs(&others);
}

const RunOutput* FirstFailedOutput(const RunOutputs& outputs) {
  for (bool causesOnly : {true, false}) {
    for (size_t i = 0; i < outputs.count; ++i) {
      const RunOutput& output = outputs.item[i];
      if (output.error != 0 && !(causesOnly && output.error == ECANCELED)) return &output;
    }
  }
  return nullptr;
}

// Every replaced file but the last is removed beside the others (freeing a
// large file takes a while).
const RunOutput* PlaceOutputs(RunOutputs& outputs) {
  OutputFile* files[kMostOutputs];
  for (size_t i = 0; i < outputs.count; ++i) files[i] = outputs.item[i].file;
  int failed = -1;
  if (int error = PlaceOutputFiles(files, static_cast<int>(outputs.count), failed)) {
    outputs.item[failed].error = error;
    return &outputs.item[failed];
  }
  MarkPhase("placed");
  struct Removal {
    RunOutput* output = nullptr;
    Task task;
    void operator()() { output->error = RemoveReplacedFile(*output->file); }
  };
  Removal removals[kMostOutputs];
  for (size_t i = 0; i < outputs.count; ++i) removals[i].output = &outputs.item[i];
  for (size_t i = 0; i + 1 < outputs.count; ++i) RunTask(removals[i].task, removals[i]);
  if (outputs.count > 0) removals[outputs.count - 1]();
  for (size_t i = 0; i + 1 < outputs.count; ++i) AwaitTask(removals[i].task);
  return FirstFailedOutput(outputs);
}

void AbandonOutputs(RunOutputs& outputs) {
  for (size_t i = 0; i < outputs.count; ++i) AbandonOutputFile(*outputs.item[i].file);
}
