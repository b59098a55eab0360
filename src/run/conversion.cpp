#include "run/conversion.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "output/iq16.h"
#include "output/output_write.h"
#include "run/capture_time.h"
#include "run/observation_report.h"
#include "run/outputs.h"
#include "run/spectrum_import.h"
#include "run/thread_policy.h"
#include "system/input_file.h"
#include "system/os.h"
#include "system/output_file.h"
#include "system/tasks.h"
#include "textio/field_reader.h"
#include "textio/print.h"
#include "transform/transform.h"

#ifndef SPECTRUM2IQ_VERSION
#define SPECTRUM2IQ_VERSION "unknown"
#endif

namespace {

// The program as the outputs that describe the observation name it.
constexpr const char* kRecorder = "spectrum2iq " SPECTRUM2IQ_VERSION;

// Profiling builds (-DSPECTRUM2IQ_PHASE_TIMES=ON) print how long each phase
// took to standard error; ordinary builds compile this away.
#ifdef SPECTRUM2IQ_PHASE_TIMES
void MarkPhase(const char* finished) {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last;
  static bool started = false;
  const Clock::time_point now = Clock::now();
  // The absolute clock reading lets a harness place the phases in a run.
  const double at = std::chrono::duration<double, std::milli>(now.time_since_epoch()).count();
  if (started) {
    std::fprintf(stderr, "%-12s %7.3f ms  at %.3f\n", finished,
                 std::chrono::duration<double, std::milli>(now - last).count(), at);
  } else {
    std::fprintf(stderr, "%-12s at %.3f\n", "main", at);
  }
  started = true;
  last = now;
}
#else
inline void MarkPhase(const char*) {}
#endif

// The working memory, 4 MiB in one zero-filled mapping offered to the
// system as huge pages (first touching two huge pages costs far less than
// faulting in a thousand small ones): the signal, then the transform's two
// tables, whose 2 MiB are lent to the outputs once the transform is done.
struct WorkingMemory {
  ComplexBuffer* signal = nullptr;
  TwiddleTable* twiddles = nullptr;
  BitReverseTable* reversal = nullptr;
  MemorySpan tables;  // the twiddles and the bit reversal, side by side
  MemoryMapping mapping;
};

constexpr size_t kWorkingMemorySize = sizeof(ComplexBuffer) + sizeof(TwiddleTable) + sizeof(BitReverseTable);

// Creates the arrays in the order signal, twiddles, bit reversal, every
// element zero. Returns 0 or an errno value.
int CreateWorkingMemory(WorkingMemory& memory) {
  if (int error = MapZeroedMemory(memory.mapping, kWorkingMemorySize)) return error;
  unsigned char* base = static_cast<unsigned char*>(memory.mapping.start);
  memory.signal = reinterpret_cast<ComplexBuffer*>(base);
  memory.tables.start = base + sizeof(ComplexBuffer);
  memory.tables.size = sizeof(TwiddleTable) + sizeof(BitReverseTable);
  memory.twiddles = reinterpret_cast<TwiddleTable*>(memory.tables.start);
  memory.reversal = reinterpret_cast<BitReverseTable*>(memory.tables.start + sizeof(TwiddleTable));
  return 0;
}

// The text input and the console. Static storage: their buffers are
// large, and there is exactly one run at a time.
TextInputFile gText;
OutputChannel gConsole;

// Everything one run owns.
struct Conversion {
  const BaseName* base = nullptr;
  OutcomeName textName;
  const RunOptions* options = nullptr;
  CaptureTime start;  // of the recording's first sample, from the header
  double iq16Scale = 1;  // of the 16-bit outputs, once the signal is there
  RunOutputs outputs;
  TextInputFile& text = gText;
  OutputChannel& console = gConsole;
  WorkingMemory memory;
  Task completingImported;  // beside the transform
};

RunOutcome Failed(int error, const char* file) {
  RunOutcome outcome;
  outcome.error = error;
  const size_t length = std::min(std::strlen(file), sizeof outcome.file.text - 1);
  std::memcpy(outcome.file.text, file, length);
  outcome.file.text[length] = '\0';
  return outcome;
}

// Ends the run once every task has finished: the failure given, else a
// console that lost bytes (like a careful close of standard output). Every
// new file still there is removed: on a failure the outputs' own, on
// success none is left.
RunOutcome Finish(Conversion& run, RunOutcome outcome) {
  AwaitTask(run.completingImported);
  for (size_t i = 0; i < run.outputs.count; ++i) AbandonOutputFile(*run.outputs.item[i].file);
  UnmapMemory(run.memory.mapping);
  CloseTextInput(run.text);
  const int consoleError = FlushChannel(run.console);
  if (outcome.error == 0 && consoleError != 0) outcome = Failed(consoleError, "standard output");
  MarkPhase("finish");
  return outcome;
}

// The output the import writes: the sample file.
RunOutput& ImportedOutput(Conversion& run) {
  for (size_t i = 0;; ++i) {
    if (run.outputs.item[i].kind->source == OutputSource::kImport) return run.outputs.item[i];
  }
}

// The tables are done with once the transform is: their memory is lent to
// the outputs that want working memory, in the fixed order, as far as it
// goes (an output left without writes in memory of its own).
void LendOutputMemory(Conversion& run) {
  MemorySpan left = run.memory.tables;
  for (size_t i = 0; i < run.outputs.count; ++i) {
    RunOutput& output = run.outputs.item[i];
    const size_t wanted = output.kind->memoryWanted;
    if (wanted == 0 || wanted > left.size) continue;
    output.memory = {left.start, wanted};
    left.start += wanted;
    left.size -= wanted;
  }
}

OutputWork WorkFor(Conversion& run, const RunOutput& output) {
  OutputWork work;
  work.signal = run.memory.signal;
  work.console = &run.console;
  work.memory = output.memory;
  work.workers = output.kind->mostWorkers == 0 ? 0 : WorkersForStep(output.kind->mostWorkers);
  work.baseName = run.base->text;
  work.captureStart = run.start.known ? run.start.text : nullptr;
  work.captureFirst = run.start.known ? &run.start.first : nullptr;
  work.captureEnd = run.start.known ? &run.start.end : nullptr;
  work.recorder = kRecorder;
  work.frequencyGiven = run.options->frequencyGiven;
  work.frequencyHz = run.options->frequencyHz;
  work.iq16Scale = run.iq16Scale;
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
  Conversion* run = nullptr;
  const RunOutput* formatted = nullptr;
  bool written = false;
};

// Writes them; false when one failed.
bool WriteOtherOutputs(void* context) {
  OtherOutputs& others = *static_cast<OtherOutputs*>(context);
  others.written = true;
  bool allWritten = true;
  for (size_t i = 0; i < others.run->outputs.count; ++i) {
    RunOutput& output = others.run->outputs.item[i];
    if (output.kind->source != OutputSource::kSignal || &output == others.formatted) continue;
    WriteOutput(output, WorkFor(*others.run, output));
    allWritten = allWritten && output.error == 0;
  }
  return allWritten;
}

// The outputs made from the signal, each complete in its new file. The one that formats its text on worker threads (the dump) is
// begun first, and the others (the recording) are written on this thread
// while its first text is formatted. When it cannot begin, or stops before
// that, the others are still written: their console echoes belong to
// every run that reads its text.
void WriteSignalOutputs(Conversion& run) {
  OtherOutputs others;
  others.run = &run;
  for (size_t i = 0; i < run.outputs.count && others.formatted == nullptr; ++i) {
    const RunOutput& output = run.outputs.item[i];
    if (output.kind->source == OutputSource::kSignal && output.kind->mostWorkers > 0) others.formatted = &output;
  }
  if (others.formatted != nullptr) {
    RunOutput& formatted = run.outputs.item[others.formatted - run.outputs.item];
    OutputWork work = WorkFor(run, formatted);
    work.meanwhile = WriteOtherOutputs;
    work.meanwhileContext = &others;
    WriteOutput(formatted, work);
  }
  if (!others.written) (void)WriteOtherOutputs(&others);
}

// The first failure in the fixed order, or an empty name and 0. An output
// that stopped because another failed meanwhile (ECANCELED) gives way to
// that failure, wherever it stands in the order.
RunOutcome FirstFailure(const Conversion& run) {
  for (bool causesOnly : {true, false}) {
    for (size_t i = 0; i < run.outputs.count; ++i) {
      const RunOutput& output = run.outputs.item[i];
      if (output.error != 0 && !(causesOnly && output.error == ECANCELED)) {
        return Failed(output.error, output.name.text);
      }
    }
  }
  return RunOutcome();
}

// Puts the complete outputs under their names, all or none, in the fixed
// order, then removes the files they replaced: every one but the last
// beside the others (freeing a large file takes a while). The first
// failure in the order is the run's.
RunOutcome PlaceOutputs(Conversion& run) {
  RunOutputs& outputs = run.outputs;
  OutputFile* files[kMostOutputs];
  for (size_t i = 0; i < outputs.count; ++i) files[i] = outputs.item[i].file;
  int failed = -1;
  if (int error = PlaceOutputFiles(files, static_cast<int>(outputs.count), failed)) {
    return Failed(error, outputs.item[failed].name.text);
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
  return FirstFailure(run);
}

}  // namespace

const char* FailureReason(int error) { return DescribeInputError(error); }

size_t FormatFailure(const RunOutcome& outcome, char* text, size_t capacity) {
  int length;
  if (outcome.memoryWanted != 0) {
    length = std::snprintf(text, capacity, "spectrum2iq: cannot allocate the working memory (%zu MiB): %s\n",
                           outcome.memoryWanted >> 20, FailureReason(outcome.error));
  } else if (outcome.file.empty()) {
    length = std::snprintf(text, capacity, "spectrum2iq: %s\n", FailureReason(outcome.error));
  } else {
    length = std::snprintf(text, capacity, "spectrum2iq: %s: %s\n", outcome.file.c_str(), FailureReason(outcome.error));
  }
  if (length < 0) length = 0;
  return static_cast<size_t>(length) < capacity ? static_cast<size_t>(length) : capacity - 1;
}

// The conversion, step by step. Any failure stops the run; Finish awaits
// whatever still runs beside it and chooses the failure to report.
RunOutcome RunConversion(const RunRequest& request) {
  MarkPhase("");
  EstablishFloatingPoint();
  InstallCleanupHandlers();  // a stop request at any moment ends the run
  Conversion run;
  run.base = &request.base;
  run.options = &request.options;

  // The text file: without it nothing is written anywhere (the outputs are
  // named once its header has given the time).
  const size_t baseLength = std::strlen(request.base.text);
  std::memcpy(run.textName.text, request.base.text, baseLength);
  std::memcpy(run.textName.text + baseLength, ".txt", 5);
  if (int error = OpenTextInput(run.text, run.textName.text)) {
    RunOutcome outcome = Failed(error, run.textName.text);
    outcome.inputUnopened = true;
    return outcome;
  }
  run.console.fd = request.options.console;
  run.console.error = 0;
  run.console.used = 0;
  run.console.offset = 0;

  // The header and the report, on the console before the first pair is
  // converted (a console failure is reported at the end).
  const ObservationHeader header = ReadObservationHeader(run.text);
  PrintObservationReport(run.console, header, kBinWidthHz);
  (void)FlushChannel(run.console);
  run.start = CaptureStartTime(header.date, header.time, kBinWidthHz);
  ListOutputs(request.base, request.options, run.start, run.outputs);
  MarkPhase("header");

  // The import into the sample file and the signal. Beside it, which needs
  // neither, a task builds the twiddle table where the program holds none.
  RunOutput& imported = ImportedOutput(run);
  if (int error = BeginOutputFile(*imported.file, imported.name.text)) {
    return Finish(run, Failed(error, imported.name.text));
  }
  if (int error = CreateWorkingMemory(run.memory)) {
    RunOutcome outcome = Failed(error, "");
    outcome.memoryWanted = kWorkingMemorySize;
    return Finish(run, outcome);
  }
  WorkingMemory& memory = run.memory;
  const TwiddleTable* twiddles = StoredTwiddleTable();
  Task building;
  auto buildTables = [&memory] {
    EstablishFloatingPoint();  // the table values depend on it
    BuildTwiddleTable(*memory.twiddles);
  };
  ImportTarget target;
  target.sampleFile = &imported.file->channel;
  target.signal = memory.signal;
  if (twiddles == nullptr) {
    twiddles = memory.twiddles;
    RunTask(building, buildTables);
  } else {
    target.scratch = memory.tables;  // free until the bit reversal is built
  }
  const int readError = ImportSpectrumPairsInChunks(run.text, target, WorkersForStep(kMostImportWorkers));
  AwaitTask(building);
  CloseTextInput(run.text);
  if (readError != 0) return Finish(run, Failed(readError, run.textName.text));
  if (int error = FlushChannel(imported.file->channel)) return Finish(run, Failed(error, imported.name.text));
  BuildBitReverseTable(*memory.reversal);  // in memory the import is done with
  MarkPhase("import+tables");

  // The transform. Beside it the sample file is completed: written out,
  // and closed where it has a temporary name (slow on some file systems); it
  // takes its own name only when every output is complete.
  auto completeImported = [&imported] { imported.error = CompleteOutputFile(*imported.file); };
  RunTask(run.completingImported, completeImported);
  InverseTransform(*memory.signal, *twiddles, *memory.reversal,
                   WorkersForStep(kMostTransformHelpers) + 1);
  MarkPhase("transform");

  // The outputs from the signal, each complete in its new file.
  if (request.options.iq16) run.iq16Scale = Iq16Scale(*memory.signal);
  LendOutputMemory(run);
  WriteSignalOutputs(run);
  AwaitTask(run.completingImported);
  MarkPhase("outputs");

  // A failure replaces nothing; the first in the fixed order is reported.
  RunOutcome failure = FirstFailure(run);
  if (failure.error != 0) return Finish(run, failure);
  // So does a console that lost bytes: it is written out before any name is
  // taken.
  if (int error = FlushChannel(run.console)) return Finish(run, Failed(error, "standard output"));

  // Every output is complete: the names are taken, all or none.
  return Finish(run, PlaceOutputs(run));
}
