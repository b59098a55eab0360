// One conversion run: from the command line to every output file.
#pragma once

#include <cstddef>
#include <cstring>

constexpr const char* kDefaultBaseName = "08161726";
constexpr const char* kSampleFileName = "fft.dat";

// Always exactly 8 characters, NUL-terminated: 8 bytes for ASCII names, up
// to 32 for others (see ResolveBaseName).
struct BaseName {
  char text[33];
};

// The command words joined by single blanks, trimmed of leading and trailing
// blanks; its first 8 characters when it has at least 8, else the default.
// The arguments are taken as UTF-8 text (on Windows they are converted to
// it): a well-formed UTF-8 sequence is one character, so a name is never cut
// inside one; any other byte counts as a character of its own, so names in
// other encodings are cut after 8 bytes as before.
BaseName ResolveBaseName(int count, const char* const* args);

// A file's name as a run reports it: a fixed array, so that reporting a
// failure never needs memory.
struct OutcomeName {
  char text[40] = {};  // a base name of 8 UTF-8 characters and ".txt" fit
  const char* c_str() const { return text; }
  bool empty() const { return text[0] == '\0'; }
};

// What a run ended with. error is 0 on success, else an errno value that
// concerns file; inputUnopened says the text file itself could not be
// opened, in which case nothing was written anywhere. memoryWanted, when
// not 0, is the working memory (in bytes) that could not be had; file is
// then empty.
struct RunOutcome {
  int error = 0;
  OutcomeName file;
  bool inputUnopened = false;
  size_t memoryWanted = 0;
};

// What a failed outcome's error reads as: the system's text for an errno
// value, or the run's own (a text that changed while it was read).
const char* FailureReason(int error);

// The whole run; the arguments are those after the program's own name.
// Writes the report and the header echoes to standard output. Prints no
// diagnostics: the caller reports a failed outcome.
RunOutcome RunConversion(int count, const char* const* args);
