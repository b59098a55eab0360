// What the command line asks for, and the texts that tell a user about it:
// the help and version texts, the usage line and usage errors, and the
// warning about ignored arguments. Nothing here touches a file.
#pragma once

#include <string>

#include "run/base_name.h"
#include "run/conversion.h"

enum class CommandRequest { kConvert, kHelp, kVersion, kUsageError };

// The command line read: the options, then the name words that form the
// base name (and the warning below, and the hint after a missing
// observation, run/failure_report.h).
struct CommandLine {
  CommandRequest request = CommandRequest::kConvert;
  RunOptions options;  // as the options set them
  int nameCount = 0;
  const char* const* names = nullptr;  // within the arguments given
  // For a usage error: the word (an unknown one whole, else the option's)
  // and why it was refused.
  const char* usageWord = nullptr;
  const char* usageReason = nullptr;
};

// Options come before the name words: each word that begins with "--" is
// one, up to the first word that does not; "--" itself ends the options and
// is not a name word. A word with a single "-" is a name word. The options
// are read in order, each as its row in the option table says: one without
// a value sets its field, one with a value takes it as "--word VALUE" or
// "--word=VALUE" (a value its row refuses is a usage error); "--help" and
// "--version" ask for their text at once, whatever follows; any other word
// is a usage error.
CommandLine ReadCommandLine(int count, const char* const* args);

// The full usage text for --help (its options from the table), and the
// version line for --version.
std::string HelpText();
std::string VersionText();

// The short usage line printed after a missing observation and after a
// usage error.
std::string UsageLine();

// The message for a usage error: the word and why it was refused.
std::string UsageErrorMessage(const CommandLine& line);

// IgnoredArgumentsWarning takes the name words (CommandLine's names) and
// the base name resolved from them (run/base_name.h).

// When the base name (resolved from these words) lies within one word and
// non-blank words follow it, the warning that only the first observation is
// converted (and, when an ignored word begins with "--", that options go
// before the name); otherwise the empty text.
std::string IgnoredArgumentsWarning(const BaseName& base, int count, const char* const* args);
