// One conversion run: from a resolved base name to every output file. The
// entry point of every front end (the command line's main, and any other).
//
//   RunRequest request;
//   request.base = ResolveBaseName(count, args);  // run/base_name.h
//   RunOutcome outcome = RunConversion(request);
//   if (outcome.error != 0) ... report FormatFailureReport(outcome, ...) ...
//                                   // run/failure_report.h
#pragma once

#include <cstddef>

#include "run/base_name.h"

// What a front end may choose. An optional output is asked for by a flag
// here, which its record in run/outputs.cpp names; the option that sets a
// field is a row of the option table in run/command_line.cpp.
struct RunOptions {
  int console = 1;     // the descriptor the report line and the header echoes go to
  bool sigmf = false;  // also <base>.sigmf-data and <base>.sigmf-meta
  // Also the 16-bit recording <base>[_<yyyymmdd>_<hhmmss>Z][_<f>Hz]_IQ.wav,
  // and with sigmf its SigMF pair <base>-ci16.sigmf-data and -ci16.sigmf-meta.
  bool iq16 = false;
  // The centre frequency in hertz (positive and finite), for the outputs
  // that state one; without it none claims a frequency.
  bool frequencyGiven = false;
  double frequencyHz = 0;

  friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

struct RunRequest {
  BaseName base;  // <base>.txt is read; <base>.wav and the fixed names are written
  RunOptions options;
};

// A file's name as a run reports it: a fixed array, so that reporting a
// failure never needs memory.
struct OutcomeName {
  char text[96] = {};  // a base name of 8 UTF-8 characters and its longest ending fit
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

// The whole run, in the current folder. Writes the report and the header
// echoes to options.console. Prints no diagnostics: the caller reports a
// failed outcome. One run at a time per process.
RunOutcome RunConversion(const RunRequest& request);
