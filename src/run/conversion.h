// One conversion run: from the command line to every output file.
#pragma once

#include <string>

constexpr const char* kDefaultBaseName = "08161726";
constexpr const char* kSampleFileName = "fft.dat";

// Always exactly 8 characters, NUL-terminated.
struct BaseName {
  char text[9];
};

// The command words joined by single blanks, trimmed of leading and trailing
// blanks; its first 8 characters when it has at least 8, else the default.
BaseName ResolveBaseName(int count, const char* const* args);

// What a run ended with. error is 0 on success, else an errno value that
// concerns file; inputUnopened says the text file itself could not be
// opened, in which case nothing was written anywhere.
struct RunOutcome {
  int error = 0;
  std::string file;
  bool inputUnopened = false;
};

// The whole run; the arguments are those after the program's own name.
// Writes the report and the header echoes to standard output. Prints no
// diagnostics: the caller reports a failed outcome.
RunOutcome RunConversion(int count, const char* const* args);
