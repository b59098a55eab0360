// The base name: the observation a run converts (<base>.txt) and the name
// its recording takes. The run's rule, the same for every front end.
#pragma once

#include <string>

constexpr const char* kDefaultBaseName = "08161726";

// Always exactly 8 characters, NUL-terminated: 8 bytes for ASCII names, up
// to 32 for others (see ResolveBaseName).
struct BaseName {
  char text[33];
};

// The command words joined by single blanks, trimmed of leading and trailing
// blanks; its first 8 characters when it has at least 8, else the default.
// The arguments are taken as UTF-8 text (on Windows they are converted to
// it): a well-formed UTF-8 sequence is one character, so a name is never cut
// inside one; any other byte counts as a character of its own, so a name in
// another encoding is cut after 8 bytes. Resolved once, by the front end,
// and handed to the run and to the texts about it.
BaseName ResolveBaseName(int count, const char* const* args);

// The command words joined by single blanks, as the rule above reads them.
std::string JoinedArguments(int count, const char* const* args);
