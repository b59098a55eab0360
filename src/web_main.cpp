// The web page's converter: one function that the page's worker calls for
// each conversion, with the words of a command line: the options the page
// asks for, "--", and the base name. The words are read and the run made as
// the command line's; what the console program would print to standard
// error comes back as text instead.
#include <emscripten.h>

#include <cstring>
#include <string>

#include "run/base_name.h"
#include "run/command_line.h"
#include "run/conversion.h"
#include "run/failure_report.h"

// Reads the words as `spectrum2iq words...` would and converts the
// observation they name, in a folder holding the chosen file. Returns the
// exit status; `message` (capacity bytes) receives the failure line, empty
// on success: the command line's hints and usage line are left out, as the
// page speaks of its own controls. --help and --version put their text
// there and convert nothing.
extern "C" EMSCRIPTEN_KEEPALIVE int ConvertObservation(int count, const char* const* words, char* message,
                                                       int capacity) {
  const CommandLine line = ReadCommandLine(count, words);
  std::string text;
  int status = 0;
  switch (line.request) {
    case CommandRequest::kHelp:
      text = HelpText();
      break;
    case CommandRequest::kVersion:
      text = VersionText();
      break;
    case CommandRequest::kUsageError:
      text = UsageErrorMessage(line);
      status = 2;
      break;
    case CommandRequest::kConvert: {
      const RunRequest request{.base = ResolveBaseName(line.nameCount, line.names), .options = line.options};
      const RunOutcome outcome = RunConversion(request);
      if (outcome.error != 0) {
        char failure[512];
        text.assign(failure, FormatFailure(outcome, failure, sizeof failure));
        status = 1;
      }
      break;
    }
  }
  if (capacity > 0) {
    const size_t length = text.size() < static_cast<size_t>(capacity) ? text.size() : static_cast<size_t>(capacity) - 1;
    std::memcpy(message, text.data(), length);
    message[length] = '\0';
  }
  return status;
}
