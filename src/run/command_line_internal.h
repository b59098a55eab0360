// The form of the option table, and the readers and texts for a table of
// one's own, for the tests. The converter's table is in command_line.cpp.
#pragma once

#include <span>
#include <string>

#include "run/command_line.h"
#include "run/conversion.h"

// Takes an option's value (nullptr for an option without one) into the
// options. Returns nullptr, or why the value is refused: the text after
// "spectrum2iq: --word: " in the usage error.
using OptionSetter = const char* (*)(const char* value, RunOptions& options);

// One option: its word, what it sets, and its line in --help.
struct OptionRow {
  const char* word;                // "--sigmf"
  const char* valueName = nullptr; // the value's name in the usage ("HZ"); nullptr: takes no value
  OptionSetter set = nullptr;      // what it sets in RunOptions; nullptr for a request
  CommandRequest request = CommandRequest::kConvert;  // kHelp, kVersion: answered at once
  const char* help = "";           // its text in --help, lines joined by '\n'
};

// For an option without a value: sets the flag.
template <bool RunOptions::*flag>
const char* SetFlag(const char*, RunOptions& options) {
  options.*flag = true;
  return nullptr;
}

// ReadCommandLine, HelpText and UsageLine for the options of table.
CommandLine ReadCommandLine(std::span<const OptionRow> table, int count, const char* const* args);
std::string HelpText(std::span<const OptionRow> table);
std::string UsageLine(std::span<const OptionRow> table);
