#include "run/conversion.h"

#include <cerrno>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <condition_variable>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <fpu_control.h>
#include <xmmintrin.h>
#endif

#include "output/recording.h"
#include "output/sample_dump.h"
#include "run/observation_report.h"
#include "run/spectrum_import.h"
#include "textio/field_reader.h"
#include "textio/output_file.h"
#include "textio/print.h"
#include "transform/transform.h"

namespace {

// Profiling builds (-DSPECTRUM2IQ_PHASE_TIMES=ON) print how long each phase
// took to standard error; ordinary builds compile this away.
#ifdef SPECTRUM2IQ_PHASE_TIMES
void MarkPhase(const char* finished) {
  static timespec last;
  static bool started = false;
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The absolute clock reading lets a harness place the phases in a run.
  if (started) {
    std::fprintf(stderr, "%-12s %7.3f ms  at %.3f\n", finished,
                 (now.tv_sec - last.tv_sec) * 1e3 + (now.tv_nsec - last.tv_nsec) / 1e6,
                 now.tv_sec * 1e3 + now.tv_nsec / 1e6);
  } else {
    std::fprintf(stderr, "%-12s at %.3f\n", "main", now.tv_sec * 1e3 + now.tv_nsec / 1e6);
  }
  started = true;
  last = now;
}
#else
inline void MarkPhase(const char*) {}
#endif

// Round to nearest, ties to even; x87 arithmetic with the 64-bit
// significand; subnormals kept (no flush to zero); no exception traps.
void EstablishFloatingPoint() {
  std::fesetround(FE_TONEAREST);
#if defined(__x86_64__) || defined(__i386__)
  fpu_control_t control;
  _FPU_GETCW(control);
  control = (control & ~(_FPU_EXTENDED | _FPU_DOUBLE | _FPU_SINGLE)) | _FPU_EXTENDED;
  control |= _FPU_MASK_IM | _FPU_MASK_DM | _FPU_MASK_ZM | _FPU_MASK_OM | _FPU_MASK_UM | _FPU_MASK_PM;
  _FPU_SETCW(control);
  _mm_setcsr((_mm_getcsr() & ~0x8040u) | 0x1F80u);  // FTZ, DAZ off; all masked
#endif
}

// The run's long-lived records. Static storage: the channel buffers and the
// text buffer are large, and there is exactly one run per process.
struct RunFiles {
  TextInputFile text;
  OutputFile sampleFile;
  OutputFile recordingFile;
  OutputChannel console;
};
RunFiles gFiles;

// The working arrays, 4 MiB in all, in one zero-filled anonymous mapping
// aligned to 2 MiB and offered to the kernel as huge pages: first touching
// two huge pages costs far less than faulting in a thousand small ones.
struct WorkArrays {
  ComplexBuffer* signal = nullptr;
  TwiddleTable* twiddles = nullptr;
  BitReverseTable* reversal = nullptr;
  void* mapping = nullptr;
  size_t mappingSize = 0;
};

constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kArraysSize = sizeof(ComplexBuffer) + sizeof(TwiddleTable) + sizeof(BitReverseTable);

// Creates the arrays in the order signal, twiddles, bit reversal, every
// element zero. Returns 0 or an errno value.
int CreateArrays(WorkArrays& arrays) {
  size_t size = kArraysSize + kHugePage;
  void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return errno;
  uintptr_t start = (reinterpret_cast<uintptr_t>(mapping) + kHugePage - 1) & ~(kHugePage - 1);
  unsigned char* base = reinterpret_cast<unsigned char*>(start);
  // One small page outside the arrays is touched first. The first fault in
  // a mapping sets up its bookkeeping under the process's memory-map lock;
  // were that fault the first huge page's (zeroing 2 MiB, milliseconds at
  // times), every thread being created or touching fresh memory meanwhile
  // would wait for it.
  unsigned char* spare = base > static_cast<unsigned char*>(mapping)
                             ? static_cast<unsigned char*>(mapping)
                             : base + kArraysSize;
  *reinterpret_cast<volatile unsigned char*>(spare) = 0;
#ifdef MADV_HUGEPAGE
  madvise(base, kArraysSize, MADV_HUGEPAGE);  // advice only: small pages work too
#endif
  arrays.mapping = mapping;
  arrays.mappingSize = size;
  arrays.signal = reinterpret_cast<ComplexBuffer*>(base);
  arrays.twiddles = reinterpret_cast<TwiddleTable*>(base + sizeof(ComplexBuffer));
  arrays.reversal = reinterpret_cast<BitReverseTable*>(base + sizeof(ComplexBuffer) + sizeof(TwiddleTable));
  return 0;
}

void ReleaseArrays(WorkArrays& arrays) {
  if (arrays.mapping != nullptr) munmap(arrays.mapping, arrays.mappingSize);
  arrays = WorkArrays();
}

void BuildTables(WorkArrays* arrays) {
  EstablishFloatingPoint();  // the table values depend on it; set it on this thread too
  BuildTwiddleTable(*arrays->twiddles);
  BuildBitReverseTable(*arrays->reversal);
}

// Touches every page of the signal buffer, so that faulting its memory in
// (milliseconds at times) is done before the load needs it.
void TouchSignal(ComplexBuffer* signal) {
  volatile float* element = signal->element;
  for (size_t i = 0; i < 2 * static_cast<size_t>(kTransformSize); i += 4096 / sizeof(float)) element[i] = 0.0f;
}

RunOutcome Failed(int error, std::string file) {
  RunOutcome outcome;
  outcome.error = error;
  outcome.file = std::move(file);
  return outcome;
}

// An output finished on a thread of its own: it tells when the file stands
// under its name, and goes on to remove the file it replaced (which can
// take a millisecond or more) while the run goes on.
struct OutputJob {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable changed;
  bool told = false;
  int placeError = 0;
  int error = 0;
};

void TellPlaced(void* context, int error) {
  OutputJob& job = *static_cast<OutputJob*>(context);
  {
    std::lock_guard<std::mutex> lock(job.mutex);
    job.told = true;
    job.placeError = error;
  }
  job.changed.notify_all();
}

// True once the output stands under its name; false when that failed.
bool AwaitPlaced(OutputJob& job) {
  std::unique_lock<std::mutex> lock(job.mutex);
  job.changed.wait(lock, [&job] { return job.told; });
  return job.placeError == 0;
}

// Waits for the job's thread; true when everything it did succeeded.
bool AwaitFinished(OutputJob& job) {
  if (job.thread.joinable()) job.thread.join();
  return job.error == 0;
}

// What the dump waits for: it writes once the recording stands under its
// name, and takes its own name only once both earlier outputs are wholly
// done without a failure.
struct EarlierOutputs {
  OutputJob sampleFile;
  OutputJob recording;
  const char* recordingName = nullptr;
  const ComplexBuffer* signal = nullptr;
  bool recordingAttempted = false;
};

// The dump's first question, asked on this thread while its first text is
// formatted: the recording is written and put in place here and now, and
// the file it replaced is removed on a thread of its own.
bool WriteRecordingFirst(void* context) {
  EarlierOutputs& earlier = *static_cast<EarlierOutputs*>(context);
  OutputJob& job = earlier.recording;
  OutputFile& file = gFiles.recordingFile;
  earlier.recordingAttempted = true;
  job.error = PlaceRecording(earlier.recordingName, *earlier.signal, gFiles.console, file);
  if (job.error != 0) return false;
  job.thread = std::thread([&job, &file] { job.error = RemoveReplacedFile(file); });
  return true;
}

bool EarlierOutputsFinished(void* context) {
  EarlierOutputs& earlier = *static_cast<EarlierOutputs*>(context);
  const bool recorded = AwaitFinished(earlier.recording);
  return AwaitFinished(earlier.sampleFile) && recorded;
}

// The failure to report once every output thread has finished: the first
// output in the fixed order that failed, else the dump's own error.
RunOutcome FinishOutputs(EarlierOutputs& earlier, int dumpError, const std::string& recordingName) {
  EarlierOutputsFinished(&earlier);
  if (earlier.sampleFile.error != 0) return Failed(earlier.sampleFile.error, kSampleFileName);
  if (earlier.recording.error != 0) return Failed(earlier.recording.error, recordingName);
  if (dumpError != 0) return Failed(dumpError, kSampleDumpName);
  return RunOutcome();
}

// From the load to the last output, once the sample file is complete and
// the tables are built.
RunOutcome TransformAndWrite(OutputFile& sampleFile, WorkArrays& arrays, const std::string& recordingName) {
  ComplexBuffer& signal = *arrays.signal;

  // Read back through the descriptor this run wrote, so a concurrent run in
  // the same folder cannot swap the file underneath.
  int loadError = LoadSampleFile(sampleFile.channel.fd, signal);
  if (loadError != 0) {
    AbandonOutputFile(sampleFile);
    return Failed(loadError, kSampleFileName);
  }
  MarkPhase("load");

  // Closing and placing the sample file (slow on some file systems) goes on
  // beside the transform; nothing is written before it stands under its name.
  EarlierOutputs earlier;
  earlier.sampleFile.thread = std::thread([&earlier, &sampleFile] {
    OutputJob& job = earlier.sampleFile;
    int error = PlaceOutputFile(sampleFile);
    TellPlaced(&job, error);
    job.error = error != 0 ? error : RemoveReplacedFile(sampleFile);
  });
  InverseTransform(signal, *arrays.twiddles, *arrays.reversal);
  MarkPhase("transform");
  if (!AwaitPlaced(earlier.sampleFile)) return FinishOutputs(earlier, 0, recordingName);
  MarkPhase("placed");

  // The recording is written while the dump's first text is formatted; the
  // dump writes nothing before the recording is in place, and not at all
  // when it failed, so the files appear and any failure shows in the fixed
  // order. The tables are done with: their 2 MiB hold the dump's text chunks.
  earlier.recordingName = recordingName.c_str();
  earlier.signal = &signal;
  DumpGate gate;
  gate.mayWrite = WriteRecordingFirst;
  gate.mayCommit = EarlierOutputsFinished;
  gate.context = &earlier;
  const int dumpError =
      WriteSampleDump(signal, arrays.twiddles, sizeof(TwiddleTable) + sizeof(BitReverseTable), gate);
  // A dump that failed before it asked (its file could not be created)
  // still comes after the recording.
  if (!earlier.recordingAttempted) WriteRecordingFirst(&earlier);
  RunOutcome outcome = FinishOutputs(earlier, dumpError, recordingName);
  MarkPhase("recording+dump");
  return outcome;
}

// The import into the sample file, then everything after it.
RunOutcome ImportAndConvert(const std::string& textName, const std::string& recordingName,
                            OutputFile& sampleFile, WorkArrays& arrays) {
  TextInputFile& text = gFiles.text;
  // Beside the import, which needs neither, one thread faults the signal
  // buffer's memory in and another builds the tables. Either huge page
  // takes 0.2 ms to fault in, and at times 3 ms: separate threads keep one
  // slow page from holding up the other job.
  std::thread touch([&arrays] { TouchSignal(arrays.signal); });
  std::thread tables([&arrays] { BuildTables(&arrays); });
  int readError = ImportSpectrumPairsInChunks(text, sampleFile.channel);
  tables.join();
  touch.join();
  CloseTextInput(text);
  if (readError != 0) {
    AbandonOutputFile(sampleFile);
    return Failed(readError, textName);
  }
  if (int error = FlushChannel(sampleFile.channel)) {
    AbandonOutputFile(sampleFile);
    return Failed(error, kSampleFileName);
  }
  MarkPhase("import+tables");
  return TransformAndWrite(sampleFile, arrays, recordingName);
}

// Everything after the text file has been opened. Any failure stops the run.
RunOutcome Convert(const std::string& textName, const std::string& recordingName) {
  TextInputFile& text = gFiles.text;
  OutputChannel& console = gFiles.console;

  ObservationHeader header = ReadObservationHeader(text);
  PrintObservationReport(console, header, kBinWidthHz);
  // The report line is on the console before the first pair is converted.
  (void)FlushChannel(console);  // a console failure is reported at the end

  MarkPhase("header");
  OutputFile& sampleFile = gFiles.sampleFile;
  if (int error = BeginOutputFile(sampleFile, kSampleFileName)) return Failed(error, kSampleFileName);
  WorkArrays arrays;
  if (int error = CreateArrays(arrays)) {
    AbandonOutputFile(sampleFile);
    return Failed(error, "");
  }
  RunOutcome outcome = ImportAndConvert(textName, recordingName, sampleFile, arrays);
  ReleaseArrays(arrays);
  return outcome;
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

RunOutcome RunConversion(int count, const char* const* args) {
  MarkPhase("");
  EstablishFloatingPoint();
  BaseName base = ResolveBaseName(count, args);
  std::string textName = std::string(base.text) + ".txt";
  std::string recordingName = std::string(base.text) + ".wav";

  if (int error = OpenTextInput(gFiles.text, textName.c_str())) {
    RunOutcome outcome = Failed(error, textName);
    outcome.inputUnopened = true;
    return outcome;
  }
  gFiles.console.fd = 1;
  RunOutcome outcome = Convert(textName, recordingName);
  CloseTextInput(gFiles.text);
  // Like a careful close of stdout: a console that lost bytes fails the run.
  int consoleError = FlushChannel(gFiles.console);
  if (outcome.error == 0 && consoleError != 0) outcome = Failed(consoleError, "standard output");
  MarkPhase("finish");
  return outcome;
}
