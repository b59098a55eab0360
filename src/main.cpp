// spectrum2iq: converts one observation's text spectrum into an I/Q
// recording. All the work is RunConversion's; main answers --help and
// --version, resolves the base name, warns about ignored arguments and
// reports how a run ended.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "run/command_line.h"
#include "run/conversion.h"
#include "system/os.h"

namespace {

// Standard output for --help and --version; a failed write fails the run.
int PrintToStandardOutput(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "spectrum2iq: standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TakeProgramArguments(argc, argv);
  const int count = argc - 1;
  const char* const* args = argv + 1;
  switch (ReadCommandRequest(count, args)) {
    case CommandRequest::kHelp:
      return PrintToStandardOutput(HelpText());
    case CommandRequest::kVersion:
      return PrintToStandardOutput(VersionText());
    case CommandRequest::kConvert:
      break;
  }
  RunRequest request;
  request.base = ResolveBaseName(count, args);
  const std::string warning = IgnoredArgumentsWarning(request.base, count, args);
  if (!warning.empty()) std::fputs(warning.c_str(), stderr);

  RunOutcome outcome = RunConversion(request);
  if (outcome.error == 0) return 0;
  if (outcome.memoryWanted != 0) {
    std::fprintf(stderr, "spectrum2iq: cannot allocate the working memory (%zu MiB): %s\n",
                 outcome.memoryWanted >> 20, FailureReason(outcome.error));
  } else if (outcome.file.empty()) {
    std::fprintf(stderr, "spectrum2iq: %s\n", FailureReason(outcome.error));
  } else {
    std::fprintf(stderr, "spectrum2iq: %s: %s\n", outcome.file.c_str(), FailureReason(outcome.error));
  }
  if (outcome.inputUnopened && outcome.error == ENOENT) {
    std::fputs(MissingInputHint(request.base, count, args).c_str(), stderr);
    std::fputs(UsageLine().c_str(), stderr);
  }
  return 1;
}
