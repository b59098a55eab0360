// What a front end shows for a failed run: the failure line, which every
// front end shows, and the command line's whole standard error text, which
// after an observation that was not found adds a hint about the base name
// and the usage line.
#pragma once

#include <cstddef>
#include <string>

#include "run/base_name.h"
#include "run/conversion.h"

// What a failed outcome's error reads as: the system's text for an errno
// value, or the run's own (a text that changed while it was read).
const char* FailureReason(int error);

// The message line of a failed outcome ("spectrum2iq: <file>: <reason>",
// LF-terminated), into the caller's buffer so that reporting needs no
// memory; cut to fit capacity (> 0), NUL always written. Returns its length.
size_t FormatFailure(const RunOutcome& outcome, char* text, size_t capacity);

// After the observation was not found: when the arguments held a "/" or
// were longer than a base name and ".txt", a reminder of how the base name
// is formed and where the converter looks; otherwise the empty text.
std::string MissingInputHint(const BaseName& base, int count, const char* const* args);

// The whole standard error text of a failed run whose base name was
// resolved from these name words: the message line, then, when the text
// file was not found, the hint (if any) and the usage line. Into the
// caller's buffer, cut to fit capacity (> 0), NUL always written. Returns
// its length.
size_t FormatFailureReport(const RunOutcome& outcome, const BaseName& base, int count, const char* const* args,
                           char* text, size_t capacity);
