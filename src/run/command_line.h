// What the command line asks for, and the texts that tell a user about it:
// the base name, the help and version texts, the warning about ignored
// arguments and the hint after a missing observation. Nothing here touches
// a file.
#pragma once

#include <string>

#include "run/conversion.h"

// The command words joined by single blanks, trimmed of leading and trailing
// blanks; its first 8 characters when it has at least 8, else the default.
// The arguments are taken as UTF-8 text (on Windows they are converted to
// it): a well-formed UTF-8 sequence is one character, so a name is never cut
// inside one; any other byte counts as a character of its own, so names in
// other encodings are cut after 8 bytes as before. Resolved once, by the
// front end, and handed to the run and to the texts below.
BaseName ResolveBaseName(int count, const char* const* args);

enum class CommandRequest { kConvert, kHelp, kVersion };

// "--help" or "--version" as the only argument ask for that text; every
// other argument list names an observation to convert.
CommandRequest ReadCommandRequest(int count, const char* const* args);

// The full usage text for --help, and the version line for --version.
std::string HelpText();
std::string VersionText();

// The short usage line printed after a missing observation.
std::string UsageLine();

// When the base name (resolved from these arguments) lies within one argument and non-blank arguments
// follow it, the warning that only the first observation is converted;
// otherwise the empty text.
std::string IgnoredArgumentsWarning(const BaseName& base, int count, const char* const* args);

// After the observation was not found: when the arguments held a "/" or
// were longer than a base name and ".txt", a reminder of how the base name
// is formed and where the converter looks; otherwise the empty text.
std::string MissingInputHint(const BaseName& base, int count, const char* const* args);
