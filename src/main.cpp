// spectrum2iq: converts one observation's text spectrum into an I/Q
// recording. All the work is RunConversion's; main reads the options,
// answers --help and --version and usage errors, resolves the base name,
// warns about ignored arguments and reports how a run ended.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "run/base_name.h"
#include "run/command_line.h"
#include "run/conversion.h"
#include "run/failure_report.h"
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
  const CommandLine line = ReadCommandLine(argc - 1, argv + 1);
  switch (line.request) {
    case CommandRequest::kHelp:
      return PrintToStandardOutput(HelpText());
    case CommandRequest::kVersion:
      return PrintToStandardOutput(VersionText());
    case CommandRequest::kUsageError:
      std::fputs(UsageErrorMessage(line).c_str(), stderr);
      std::fputs(UsageLine().c_str(), stderr);
      return 2;
    case CommandRequest::kConvert:
      break;
  }
  const int count = line.nameCount;
  const char* const* args = line.names;
  const RunRequest request{.base = ResolveBaseName(count, args), .options = line.options};
  const std::string warning = IgnoredArgumentsWarning(request.base, count, args);
  if (!warning.empty()) std::fputs(warning.c_str(), stderr);

  RunOutcome outcome = RunConversion(request);
  if (outcome.error == 0) return 0;
  char report[2048];
  FormatFailureReport(outcome, request.base, count, args, report, sizeof report);
  std::fputs(report, stderr);
  return 1;
}
