#include "run/conversion.h"

#include <algorithm>
#include <cstring>

#include "output/iq16.h"
#include "run/capture_time.h"
#include "run/observation_report.h"
#include "run/outputs.h"
#include "run/phase_times.h"
#include "run/spectrum_import.h"
#include "run/thread_policy.h"
#include "run/working_memory.h"
#include "system/input_file.h"
#include "system/os.h"
#include "system/output_file.h"
#include "system/tasks.h"
#include "textio/field_reader.h"
#include "textio/print.h"
#include "transform/transform.h"

namespace {

// The text input and the console. Static storage: their buffers are
// large, and there is exactly one run at a time.
TextInputFile gText;
OutputChannel gConsole;

// Everything one run owns.
struct Conversion {
  const BaseName* base = nullptr;
  OutcomeName textName;
  CaptureTime start;  // of the recording's first sample, from the header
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
  AbandonOutputs(run.outputs);
  UnmapMemory(run.memory.mapping);
  CloseTextInput(run.text);
  const int consoleError = FlushChannel(run.console);
  if (outcome.error == 0 && consoleError != 0) outcome = Failed(consoleError, "standard output");
  MarkPhase("finish");
  return outcome;
}

}  // namespace

// The conversion, step by step. Any failure stops the run; Finish awaits
// whatever still runs beside it and chooses the failure to report.
RunOutcome RunConversion(const RunRequest& request) {
  MarkPhase("");
  EstablishFloatingPoint();
  InstallCleanupHandlers();  // a stop request at any moment ends the run
  Conversion run;
  run.base = &request.base;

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

  // The import into the spectrum file and the signal. Beside it, which needs
  // neither, a task builds the twiddle table where the program holds none.
  RunOutput& imported = ImportedOutput(run.outputs);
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
  target.spectrumFile = &imported.file->channel;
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

  // The transform. Beside it the spectrum file is completed: written out,
  // and closed where it has a temporary name (slow on some file systems); it
  // takes its own name only when every output is complete.
  auto completeImported = [&imported] { imported.error = CompleteOutputFile(*imported.file); };
  RunTask(run.completingImported, completeImported);
  InverseTransform(*memory.signal, *twiddles, *memory.reversal,
                   WorkersForStep(kMostTransformHelpers) + 1);
  MarkPhase("transform");

  // The outputs from the signal, each complete in its new file.
  LendOutputMemory(run.outputs, memory.tables);
  SignalOutputsSource source;
  source.signal = memory.signal;
  source.console = &run.console;
  source.base = run.base;
  source.start = &run.start;
  source.options = &request.options;
  if (request.options.iq16) source.iq16Scale = Iq16Scale(*memory.signal);
  WriteSignalOutputs(run.outputs, source);
  AwaitTask(run.completingImported);
  MarkPhase("outputs");

  // A failure replaces nothing; the first in the fixed order is reported.
  if (const RunOutput* failed = FirstFailedOutput(run.outputs)) {
    return Finish(run, Failed(failed->error, failed->name.text));
  }
  // So does a console that lost bytes: it is written out before any name is
  // taken.
  if (int error = FlushChannel(run.console)) return Finish(run, Failed(error, "standard output"));

  // Every output is complete: the names are taken, all or none.
  const RunOutput* failed = PlaceOutputs(run.outputs);
  return Finish(run, failed == nullptr ? RunOutcome() : Failed(failed->error, failed->name.text));
}
