// The web page's converter: one function that the page's worker calls for
// each conversion, with the command line's words (the options, then the
// name). The run is the command line's, files and all; what the console
// program would print to standard error comes back as text instead.
#include <emscripten.h>

#include <cstring>
#include <string>

#include "run/command_line.h"
#include "run/conversion.h"

namespace {

constexpr int kMostWords = 32;

void CopyMessage(const std::string& text, char* message, int capacity) {
  if (capacity <= 0) return;
  const size_t length = text.size() < static_cast<size_t>(capacity) ? text.size() : static_cast<size_t>(capacity) - 1;
  std::memcpy(message, text.data(), length);
  message[length] = '\0';
}

}  // namespace

// Converts as `spectrum2iq WORDS...` would in a folder holding the chosen
// file: `words` holds `count` NUL-terminated words one after another.
// Returns the exit status; `message` (capacity bytes) receives the failure
// line, empty on success. The command line's hints and usage text are left
// to the page, which speaks of its own controls.
extern "C" EMSCRIPTEN_KEEPALIVE int ConvertObservation(const char* words, int count, char* message, int capacity) {
  const char* args[kMostWords];
  if (count < 0 || count > kMostWords) count = 0;
  for (int i = 0; i < count; ++i) {
    args[i] = words;
    words += std::strlen(words) + 1;
  }
  CopyMessage(std::string(), message, capacity);
  const CommandLine line = ReadCommandLine(count, args);
  if (line.request != CommandRequest::kConvert) {
    CopyMessage(UsageErrorMessage(line), message, capacity);
    return 2;
  }
  RunRequest request;
  request.base = ResolveBaseName(line.nameCount, line.names);
  request.options.sigmf = line.sigmf;
  const RunOutcome outcome = RunConversion(request);
  if (outcome.error == 0) return 0;
  char text[512];
  CopyMessage(std::string(text, FormatFailure(outcome, text, sizeof text)), message, capacity);
  return 1;
}
