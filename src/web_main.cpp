// The web page's converter: one function that the page's worker calls for
// each chosen file, with the file's name less ".txt" as the command text.
// The run is the command line's, files and all; what the console program
// would print to standard error comes back as text instead.
#include <emscripten.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "run/command_line.h"
#include "run/conversion.h"

namespace {

// The message the console program prints for a failed outcome.
std::string FailureMessage(const RunOutcome& outcome, const BaseName& base, int count, const char* const* args) {
  char line[512];
  std::string message(line, FormatFailure(outcome, line, sizeof line));
  if (outcome.inputUnopened && outcome.error == ENOENT) {
    message += MissingInputHint(base, count, args);
    message += UsageLine();
  }
  return message;
}

}  // namespace

// Converts the observation that commandText names, as `spectrum2iq
// commandText` would in a folder holding the chosen file. Returns the exit
// status; `message` (capacity bytes) receives the standard error text,
// empty on success.
extern "C" EMSCRIPTEN_KEEPALIVE int ConvertObservation(const char* commandText, char* message, int capacity) {
  const char* const args[] = {commandText};
  RunRequest request;
  request.base = ResolveBaseName(1, args);
  const RunOutcome outcome = RunConversion(request);
  std::string text = outcome.error == 0 ? std::string() : FailureMessage(outcome, request.base, 1, args);
  if (capacity > 0) {
    const size_t length = text.size() < static_cast<size_t>(capacity) ? text.size() : static_cast<size_t>(capacity) - 1;
    std::memcpy(message, text.data(), length);
    message[length] = '\0';
  }
  return outcome.error == 0 ? 0 : 1;
}
