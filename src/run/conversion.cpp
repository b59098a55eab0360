#include "run/conversion.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/recording.h"
#include "output/sample_dump.h"
#include "run/observation_report.h"
#include "run/spectrum_import.h"
#include "system/os.h"
#include "system/output_file.h"
#include "system/tasks.h"
#include "textio/field_reader.h"
#include "textio/print.h"
#include "transform/transform.h"

namespace {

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

// The names of the run's files.
struct RunNames {
  std::string text;
  std::string recording;
};

RunNames NameFiles(const BaseName& base) {
  RunNames names;
  names.text = std::string(base.text) + ".txt";
  names.recording = std::string(base.text) + ".wav";
  return names;
}

// The working arrays, 4 MiB in all, in one zero-filled mapping offered to
// the system as huge pages: first touching two huge pages costs far less
// than faulting in a thousand small ones.
struct WorkArrays {
  ComplexBuffer* signal = nullptr;
  TwiddleTable* twiddles = nullptr;
  BitReverseTable* reversal = nullptr;
  MemoryMapping memory;
};

// Creates the arrays in the order signal, twiddles, bit reversal, every
// element zero. Returns 0 or an errno value.
int CreateArrays(WorkArrays& arrays) {
  if (int error = MapZeroedMemory(arrays.memory, sizeof(ComplexBuffer) + sizeof(TwiddleTable) +
                                                     sizeof(BitReverseTable))) {
    return error;
  }
  unsigned char* base = static_cast<unsigned char*>(arrays.memory.start);
  arrays.signal = reinterpret_cast<ComplexBuffer*>(base);
  arrays.twiddles = reinterpret_cast<TwiddleTable*>(base + sizeof(ComplexBuffer));
  arrays.reversal = reinterpret_cast<BitReverseTable*>(base + sizeof(ComplexBuffer) + sizeof(TwiddleTable));
  return 0;
}

// Touches every page of the signal buffer, so that faulting its memory in
// (milliseconds at times) is done before the load needs it.
void TouchSignal(ComplexBuffer& signal) {
  volatile float* element = signal.element;
  for (size_t i = 0; i < 2 * static_cast<size_t>(kTransformSize); i += 4096 / sizeof(float)) element[i] = 0.0f;
}

// An output put in place beside the run's other work: the task puts it
// under its name, tells so, and goes on to remove the file it replaced
// (which can take a millisecond or more).
struct PlacedOutput {
  Task finishing;
  Notice placed;  // 0 once the file stands under its name, else the errno
  int error = 0;  // the output's first failure
  bool begun = false;
};

// The run's files. Static storage: the channel buffers and the text buffer
// are large, and there is exactly one run at a time.
struct RunFiles {
  TextInputFile text;
  OutputChannel console;
  OutputFile sampleFile;
  OutputFile recordingFile;
};
RunFiles gFiles;

// Everything one run owns.
struct Conversion {
  RunNames names;
  TextInputFile& text = gFiles.text;
  OutputChannel& console = gFiles.console;
  OutputFile& sampleFile = gFiles.sampleFile;
  OutputFile& recordingFile = gFiles.recordingFile;
  bool sampleFileBegun = false;
  WorkArrays arrays;
  PlacedOutput placedSampleFile;
  PlacedOutput placedRecording;
  int dumpError = 0;
};

RunOutcome Failed(int error, std::string file) {
  RunOutcome outcome;
  outcome.error = error;
  outcome.file = std::move(file);
  return outcome;
}

// Ends the run once every task has finished: the failure given, else the
// first output in the fixed order that failed, else a console that lost
// bytes (like a careful close of standard output).
RunOutcome Finish(Conversion& run, RunOutcome outcome) {
  AwaitTask(run.placedSampleFile.finishing);
  AwaitTask(run.placedRecording.finishing);
  if (run.sampleFileBegun && !run.placedSampleFile.begun) AbandonOutputFile(run.sampleFile);
  UnmapMemory(run.arrays.memory);
  CloseTextInput(run.text);
  if (outcome.error == 0 && run.placedSampleFile.error != 0) outcome = Failed(run.placedSampleFile.error, kSampleFileName);
  if (outcome.error == 0 && run.placedRecording.error != 0) outcome = Failed(run.placedRecording.error, run.names.recording);
  if (outcome.error == 0 && run.dumpError != 0) outcome = Failed(run.dumpError, kSampleDumpName);
  const int consoleError = FlushChannel(run.console);
  if (outcome.error == 0 && consoleError != 0) outcome = Failed(consoleError, "standard output");
  MarkPhase("finish");
  return outcome;
}

// The recording, written and put in place on the calling thread; the file
// it replaced is removed beside the dump. True once it stands under its name.
template <typename RemoveReplaced>
bool WriteRecordingInPlace(Conversion& run, RemoveReplaced& removeReplaced) {
  PlacedOutput& placed = run.placedRecording;
  placed.begun = true;
  placed.error = PlaceRecording(run.names.recording.c_str(), *run.arrays.signal, run.console, run.recordingFile);
  if (placed.error != 0) return false;
  RunTask(placed.finishing, removeReplaced);
  return true;
}

// True once both earlier outputs are wholly done without a failure.
bool EarlierOutputsDone(Conversion& run) {
  AwaitTask(run.placedSampleFile.finishing);
  AwaitTask(run.placedRecording.finishing);
  return run.placedSampleFile.error == 0 && run.placedRecording.error == 0;
}

}  // namespace

BaseName ResolveBaseName(int count, const char* const* args) {
  std::string command;
  for (int i = 0; i < count; ++i) {
    if (i > 0) command += ' ';
    command += args[i];
  }
  size_t first = command.find_first_not_of(' ');
  size_t last = command.find_last_not_of(' ');
  std::string trimmed = first == std::string::npos ? std::string() : command.substr(first, last - first + 1);

  BaseName name;
  std::memcpy(name.text, trimmed.size() >= 8 ? trimmed.c_str() : kDefaultBaseName, 8);
  name.text[8] = '\0';
  return name;
}

// The conversion, step by step. Any failure stops the run; Finish awaits
// whatever still runs beside it and chooses the failure to report.
RunOutcome RunConversion(int count, const char* const* args) {
  MarkPhase("");
  EstablishFloatingPoint();
  InstallCleanupHandlers();  // a stop request at any moment ends the run
  Conversion run;

  // The names, and the text file: without it nothing is written anywhere.
  run.names = NameFiles(ResolveBaseName(count, args));
  if (int error = OpenTextInput(run.text, run.names.text.c_str())) {
    RunOutcome outcome = Failed(error, run.names.text);
    outcome.inputUnopened = true;
    return outcome;
  }
  run.console.fd = 1;

  // The header and the report, on the console before the first pair is
  // converted (a console failure is reported at the end).
  const ObservationHeader header = ReadObservationHeader(run.text);
  PrintObservationReport(run.console, header, kBinWidthHz);
  (void)FlushChannel(run.console);
  MarkPhase("header");

  // The import into the sample file. Beside it, which needs neither, one
  // task faults the signal buffer's memory in and another builds the
  // tables: either huge page takes 0.2 ms to fault in, and at times 3 ms,
  // and separate threads keep one slow page from holding up the other.
  if (int error = BeginOutputFile(run.sampleFile, kSampleFileName)) return Finish(run, Failed(error, kSampleFileName));
  run.sampleFileBegun = true;
  if (int error = CreateArrays(run.arrays)) return Finish(run, Failed(error, ""));
  WorkArrays& arrays = run.arrays;
  Task touching, building;
  auto touchSignal = [&arrays] { TouchSignal(*arrays.signal); };
  auto buildTables = [&arrays] {
    EstablishFloatingPoint();  // the table values depend on it
    BuildTwiddleTable(*arrays.twiddles);
    BuildBitReverseTable(*arrays.reversal);
  };
  RunTask(touching, touchSignal);
  RunTask(building, buildTables);
  const int readError = ImportSpectrumPairsInChunks(run.text, run.sampleFile.channel);
  AwaitTask(building);
  AwaitTask(touching);
  CloseTextInput(run.text);
  if (readError != 0) return Finish(run, Failed(readError, run.names.text));
  if (int error = FlushChannel(run.sampleFile.channel)) return Finish(run, Failed(error, kSampleFileName));
  MarkPhase("import+tables");

  // The load, through the descriptor this run wrote, so that a concurrent
  // run in the same folder cannot swap the file underneath.
  if (int error = LoadSampleFile(run.sampleFile.channel.fd, *arrays.signal)) {
    return Finish(run, Failed(error, kSampleFileName));
  }
  MarkPhase("load");

  // The transform. Beside it the sample file is closed and put in place
  // (slow on some file systems); nothing is written before it stands under
  // its name.
  PlacedOutput& placedSampleFile = run.placedSampleFile;
  auto placeSampleFile = [&run, &placedSampleFile] {
    const int error = PlaceOutputFile(run.sampleFile);
    PostNotice(placedSampleFile.placed, error);
    placedSampleFile.error = error != 0 ? error : RemoveReplacedFile(run.sampleFile);
  };
  placedSampleFile.begun = true;
  RunTask(placedSampleFile.finishing, placeSampleFile);
  InverseTransform(*arrays.signal, *arrays.twiddles, *arrays.reversal);
  MarkPhase("transform");
  if (AwaitNotice(placedSampleFile.placed) != 0) return Finish(run, RunOutcome());
  MarkPhase("placed");

  // The recording, then the dump. The recording is written while the
  // dump's first text is formatted; the dump writes nothing before the
  // recording is in place, and not at all when it failed, and takes its
  // name only once both earlier outputs are wholly done, so the files
  // appear and any failure shows in the fixed order. The tables are done
  // with: their 2 MiB hold the dump's text chunks.
  auto removeReplacedRecording = [&run] {
    run.placedRecording.error = RemoveReplacedFile(run.recordingFile);
  };
  DumpGate gate;
  gate.mayWrite = [&] { return WriteRecordingInPlace(run, removeReplacedRecording); };
  gate.mayCommit = [&run] { return EarlierOutputsDone(run); };
  run.dumpError = WriteSampleDump(*arrays.signal, arrays.twiddles, sizeof(TwiddleTable) + sizeof(BitReverseTable), gate);
  // A dump that failed before it asked (its file could not be created)
  // still comes after the recording.
  if (!run.placedRecording.begun) WriteRecordingInPlace(run, removeReplacedRecording);
  MarkPhase("recording+dump");

  // The outputs in place: the files they replaced removed.
  return Finish(run, RunOutcome());
}
