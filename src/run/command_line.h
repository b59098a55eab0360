// What the command line asks for, and the texts that tell a user about it:
// the help and version texts, the warning about ignored arguments and the
// hint after a missing observation. Nothing here touches a file.
#pragma once

#include <string>

enum class CommandRequest { kConvert, kHelp, kVersion };

// "--help" or "--version" as the only argument ask for that text; every
// other argument list names an observation to convert.
CommandRequest ReadCommandRequest(int count, const char* const* args);

// The full usage text for --help, and the version line for --version.
std::string HelpText();
std::string VersionText();

// The short usage line printed after a missing observation.
std::string UsageLine();

// When the base name lies within one argument and non-blank arguments
// follow it, the warning that only the first observation is converted;
// otherwise the empty text.
std::string IgnoredArgumentsWarning(int count, const char* const* args);

// After the observation was not found: when the arguments held a "/" or
// were longer than a base name and ".txt", a reminder of how the base name
// is formed and where the converter looks; otherwise the empty text.
std::string MissingInputHint(int count, const char* const* args);
