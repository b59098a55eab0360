#include "run/conversion.h"

#include <cerrno>
#include <cfenv>
#include <cstring>
#include <string>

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
  OutputChannel console;
};
RunFiles gFiles;

// The working arrays: 4 MiB in all, zero-filled static storage, so they
// exist (aligned for the vector code) before the run starts and cannot fail
// to be created. Every element is assigned before it is read.
ComplexBuffer gSignal;
TwiddleTable gTwiddles;
BitReverseTable gReversal;

RunOutcome Failed(int error, std::string file) {
  RunOutcome outcome;
  outcome.error = error;
  outcome.file = std::move(file);
  return outcome;
}

// Everything after the text file has been opened. Any failure stops the run.
RunOutcome Convert(const std::string& textName, const std::string& recordingName) {
  TextInputFile& text = gFiles.text;
  OutputChannel& console = gFiles.console;

  ObservationHeader header = ReadObservationHeader(text);
  PrintObservationReport(console, header, kBinWidthHz);
  // The report line is on the console before the first pair is converted.
  (void)FlushChannel(console);  // a console failure is reported at the end

  OutputFile& sampleFile = gFiles.sampleFile;
  if (int error = BeginOutputFile(sampleFile, kSampleFileName)) return Failed(error, kSampleFileName);
  int readError = ImportSpectrumPairs(text, sampleFile.channel);
  CloseTextInput(text);
  if (readError != 0) {
    AbandonOutputFile(sampleFile);
    return Failed(readError, textName);
  }
  if (int error = FlushChannel(sampleFile.channel)) {
    AbandonOutputFile(sampleFile);
    return Failed(error, kSampleFileName);
  }

  BuildTwiddleTable(gTwiddles);
  BuildBitReverseTable(gReversal);

  // Read back through the descriptor this run wrote, so a concurrent run in
  // the same folder cannot swap the file underneath.
  int loadError = LoadSampleFile(sampleFile.channel.fd, gSignal);
  if (loadError != 0) AbandonOutputFile(sampleFile);
  if (loadError == 0) loadError = CommitOutputFile(sampleFile);
  if (loadError != 0) return Failed(loadError, kSampleFileName);

  InverseTransform(gSignal, gTwiddles, gReversal);

  if (int error = WriteRecording(recordingName.c_str(), gSignal, console)) return Failed(error, recordingName);
  if (int error = WriteSampleDump(gSignal)) return Failed(error, kSampleDumpName);
  return RunOutcome();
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
  return outcome;
}
