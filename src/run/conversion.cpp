#include "run/conversion.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/recording.h"
#include "output/sample_dump.h"
#include "run/observation_report.h"
#include "run/spectrum_import.h"
#include "system/input_file.h"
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

// The names of the run's files: the base name and a four-character ending.
struct RunNames {
  char text[sizeof(BaseName::text) + 4];
  char recording[sizeof(BaseName::text) + 4];
};

RunNames NameFiles(const BaseName& base) {
  RunNames names;
  const size_t length = std::strlen(base.text);
  std::memcpy(names.text, base.text, length);
  std::memcpy(names.text + length, ".txt", 5);
  std::memcpy(names.recording, base.text, length);
  std::memcpy(names.recording + length, ".wav", 5);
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

constexpr size_t kArraysSize = sizeof(ComplexBuffer) + sizeof(TwiddleTable) + sizeof(BitReverseTable);

// Creates the arrays in the order signal, twiddles, bit reversal, every
// element zero. Returns 0 or an errno value.
int CreateArrays(WorkArrays& arrays) {
  if (int error = MapZeroedMemory(arrays.memory, kArraysSize)) return error;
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

// The run's files. Static storage: the channel buffers and the text buffer
// are large, and there is exactly one run at a time.
struct RunFiles {
  TextInputFile text;
  OutputChannel console;
  OutputFile sampleFile;
  OutputFile recordingFile;
  OutputFile dumpFile;
};
RunFiles gFiles;

// Everything one run owns.
struct Conversion {
  RunNames names;
  TextInputFile& text = gFiles.text;
  OutputChannel& console = gFiles.console;
  OutputFile& sampleFile = gFiles.sampleFile;
  OutputFile& recordingFile = gFiles.recordingFile;
  OutputFile& dumpFile = gFiles.dumpFile;
  WorkArrays arrays;
  Task completingSampleFile;  // beside the transform
  int sampleFileError = 0;
  bool recordingBegun = false;
  int recordingError = 0;
  int dumpError = 0;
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
  AwaitTask(run.completingSampleFile);
  AbandonOutputFile(run.sampleFile);
  AbandonOutputFile(run.recordingFile);
  AbandonOutputFile(run.dumpFile);
  UnmapMemory(run.arrays.memory);
  CloseTextInput(run.text);
  const int consoleError = FlushChannel(run.console);
  if (outcome.error == 0 && consoleError != 0) outcome = Failed(consoleError, "standard output");
  MarkPhase("finish");
  return outcome;
}

// The recording, complete in its new file. True if it is.
bool CompleteRecordingOf(Conversion& run) {
  run.recordingBegun = true;
  run.recordingError = CompleteRecording(run.names.recording, *run.arrays.signal, run.console, run.recordingFile);
  return run.recordingError == 0;
}

// Puts the three complete outputs under their names, all or none, in the
// fixed order, then removes the files they replaced: the large ones beside
// each other. The first failure in the order is the run's.
RunOutcome PlaceOutputs(Conversion& run) {
  OutputFile* const files[] = {&run.sampleFile, &run.recordingFile, &run.dumpFile};
  const char* const names[] = {kSampleFileName, run.names.recording, kSampleDumpName};
  int failed = -1;
  if (int error = PlaceOutputFiles(files, 3, failed)) return Failed(error, names[failed]);
  MarkPhase("placed");
  int removeErrors[3] = {};
  Task removing[2];
  auto removeSampleFile = [&] { removeErrors[0] = RemoveReplacedFile(run.sampleFile); };
  auto removeRecording = [&] { removeErrors[1] = RemoveReplacedFile(run.recordingFile); };
  RunTask(removing[0], removeSampleFile);
  RunTask(removing[1], removeRecording);
  removeErrors[2] = RemoveReplacedFile(run.dumpFile);
  AwaitTask(removing[0]);
  AwaitTask(removing[1]);
  for (int i = 0; i < 3; ++i) {
    if (removeErrors[i] != 0) return Failed(removeErrors[i], names[i]);
  }
  return RunOutcome();
}

}  // namespace

const char* FailureReason(int error) { return DescribeInputError(error); }

namespace {

// The length in bytes of the character that starts at text, which is not
// at its terminating NUL: that of the well-formed UTF-8 sequence starting
// there, else 1.
size_t CharacterLength(const char* text) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t length = 1;
  unsigned char low = 0x80;   // the second byte's range, which rules out
  unsigned char high = 0xBF;  // overlong forms and surrogates
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  for (size_t i = 1; i < length; ++i) {  // a NUL is outside every range
    const unsigned char next = static_cast<unsigned char>(text[i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 1;
  }
  return length;
}

}  // namespace

BaseName ResolveBaseName(int count, const char* const* args) {
  // The command text is the arguments joined by single blanks. Its first 8
  // characters after the leading blanks are the name when the trimmed text
  // has 8 or more, that is when a character other than a blank comes at or
  // after the eighth. A character is a UTF-8 sequence, or a byte that is
  // not part of one. Read in place: nothing is allocated.
  BaseName name;
  size_t bytes = 0;  // of name.text filled
  int taken = 0;     // characters of the command text after its leading blanks
  bool longEnough = false;
  auto take = [&](const char* character, size_t length) {
    if (taken == 0 && *character == ' ') return;
    if (taken < 8) {
      std::memcpy(name.text + bytes, character, length);
      bytes += length;
    }
    ++taken;
    if (taken >= 8 && *character != ' ') longEnough = true;
  };
  for (int i = 0; i < count && !longEnough; ++i) {
    if (i > 0) take(" ", 1);
    for (const char* c = args[i]; *c != '\0' && !longEnough;) {
      const size_t length = CharacterLength(c);
      take(c, length);
      c += length;
    }
  }
  if (!longEnough) {
    std::memcpy(name.text, kDefaultBaseName, 9);
  } else {
    name.text[bytes] = '\0';
  }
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
  if (int error = OpenTextInput(run.text, run.names.text)) {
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
  if (int error = CreateArrays(run.arrays)) {
    RunOutcome outcome = Failed(error, "");
    outcome.memoryWanted = kArraysSize;
    return Finish(run, outcome);
  }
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

  // The transform. Beside it the sample file is completed: written out,
  // and closed where it has a temporary name (slow on some file systems); it
  // takes its own name only when every output is complete.
  auto completeSampleFile = [&run] { run.sampleFileError = CompleteOutputFile(run.sampleFile); };
  RunTask(run.completingSampleFile, completeSampleFile);
  InverseTransform(*arrays.signal, *arrays.twiddles, *arrays.reversal);
  MarkPhase("transform");

  // The recording, then the dump, each complete in its new file.
  // The recording is written while the dump's first text is formatted; the
  // dump writes nothing when it failed. The tables are done with: their
  // 2 MiB hold the dump's text chunks.
  DumpGate gate;
  gate.mayWrite = [&run] { return CompleteRecordingOf(run); };
  run.dumpError = CompleteSampleDump(run.dumpFile, kSampleDumpName, *arrays.signal, arrays.twiddles,
                                     sizeof(TwiddleTable) + sizeof(BitReverseTable), gate);
  // A dump that failed before it asked (its file could not be created)
  // still comes after the recording, whose echoes belong on the console.
  if (!run.recordingBegun) (void)CompleteRecordingOf(run);
  AwaitTask(run.completingSampleFile);
  MarkPhase("recording+dump");

  // A failure replaces nothing; the first in the fixed order is reported.
  if (run.sampleFileError != 0) return Finish(run, Failed(run.sampleFileError, kSampleFileName));
  if (run.recordingError != 0) return Finish(run, Failed(run.recordingError, run.names.recording));
  if (run.dumpError != 0) return Finish(run, Failed(run.dumpError, kSampleDumpName));
  // So does a console that lost bytes: it is written out before any name is
  // taken.
  if (int error = FlushChannel(run.console)) return Finish(run, Failed(error, "standard output"));

  // Every output is complete: the names are taken, all or none.
  return Finish(run, PlaceOutputs(run));
}
