/*
 * Turns a failed RunOutcome into the text for standard error, in a buffer the caller owns.
 * FormatFailure writes the message line, and FormatFailureReport appends the hint and usage line
 * when the observation was not found. Those two are built as std::string, so unlike the buffer
 * they may need memory.
 */
#include "run/failure_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "run/command_line.h"
#include "system/input_file.h"

namespace {

// Appends text to the report of `length` bytes, as much as fits.
size_t Append(char* report, size_t length, size_t capacity, const std::string& text) {
  // One byte is kept for the NUL. The length must be at most capacity - 1, as FormatFailure
  // returns it, or this would wrap around.
  const size_t room = capacity - 1 - length;
  const size_t taken = text.size() < room ? text.size() : room;
  std::memcpy(report + length, text.data(), taken);
  report[length + taken] = '\0';
  return length + taken;
}

}  // namespace

const char* FailureReason(int error) { return DescribeInputError(error); }

size_t FormatFailure(const RunOutcome& outcome, char* text, size_t capacity) {
  int length;
  if (outcome.memoryWanted != 0) {
    length = std::snprintf(text, capacity, "spectrum2iq: cannot allocate the working memory (%zu MiB): %s\n",
                           outcome.memoryWanted >> 20, FailureReason(outcome.error));
  } else if (outcome.file.empty()) {
    length = std::snprintf(text, capacity, "spectrum2iq: %s\n", FailureReason(outcome.error));
  } else {
    length = std::snprintf(text, capacity, "spectrum2iq: %s: %s\n", outcome.file.c_str(), FailureReason(outcome.error));
  }
  if (length < 0) length = 0;
  // snprintf returns the length it wanted, not what it wrote: an 80-character message with
  // capacity 64 gives 63 here.
  return static_cast<size_t>(length) < capacity ? static_cast<size_t>(length) : capacity - 1;
}

std::string MissingInputHint(const BaseName& base, int count, const char* const* args) {
  const std::string joined = JoinedArguments(count, args);
  const size_t first = joined.find_first_not_of(' ');
  const std::string command =
      first == std::string::npos ? std::string() : joined.substr(first, joined.find_last_not_of(' ') - first + 1);
  const bool hasSlash = command.find('/') != std::string::npos;
  // For an 8-byte base name the limit is 12, so "20150816.txt" gets no hint, while a slash brings
  // one at any length.
  if (!hasSlash && command.size() <= std::strlen(base.text) + std::strlen(".txt")) return std::string();
  return std::string("spectrum2iq: the base name is the first 8 characters of the arguments (\"") + base.text +
         "\"); run spectrum2iq in the observation's folder\n";
}

size_t FormatFailureReport(const RunOutcome& outcome, const BaseName& base, int count, const char* const* args,
                           char* text, size_t capacity) {
  size_t length = FormatFailure(outcome, text, capacity);
  // Other errors in opening the text file leave the message line alone.
  if (outcome.inputUnopened && outcome.error == ENOENT) {
    length = Append(text, length, capacity, MissingInputHint(base, count, args));
    length = Append(text, length, capacity, UsageLine());
  }
  return length;
}
