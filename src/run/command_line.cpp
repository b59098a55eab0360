/*
 * Reads the argument vector into a CommandLine and builds the texts shown to the user, both driven
 * by a table of option rows. ReadCommandLine looks up each leading "--" word with FindOption, lets
 * the row's setter change the options, and hands back the remaining words as a pointer into args.
 * Synopsis and OptionLines walk the same rows, so a new row appears in parsing and help together.
 * The overloads without a table pass kOptions. A CommandLine holds pointers, not copies, so the
 * argument strings and the table must outlive it.
 */
#include "run/command_line.h"

#include <algorithm>
#include <cstring>

#include "run/base_name.h"
#include "run/command_line_internal.h"
#include "run/conversion.h"
#include "run/frequency_text.h"

#ifndef SPECTRUM2IQ_VERSION
// A build that defines this must give a quoted string, since VersionText joins it to text.
#define SPECTRUM2IQ_VERSION "unknown"
#endif

namespace {

// --frequency HZ: a positive finite decimal number.
const char* SetFrequency(const char* value, RunOptions& options) {
  // The value is not null here: the row has a valueName, so ReadCommandLine refuses a missing one
  // first. On a refusal frequencyHz keeps what it had.
  if (!ReadFrequencyText(value, options.frequencyHz)) return "wants a positive number of hertz, such as 137500000";
  // Set only once the number was accepted. When --frequency is given twice, the later value
  // replaces the earlier.
  options.frequencyGiven = true;
  return nullptr;
}

// The converter's options, in the order --help lists them. An option is one
// row here and its field in RunOptions; one with a value names it and has a
// function of its own that takes it.
constexpr OptionRow kOptions[] = {
    {.word = "--sigmf",
     .set = SetFlag<&RunOptions::sigmf>,
     .help = "also write the recording as SigMF, <base>.sigmf-data and\n"
             "<base>.sigmf-meta (exact sample rate, UTC start time)"},
    {.word = "--iq16",
     .set = SetFlag<&RunOptions::iq16>,
     .help = "also write a 16-bit PCM recording for SDR players,\n"
             "<base>_<yyyymmdd>_<hhmmss>Z_<f>Hz_IQ.wav, with the time and\n"
             "the centre frequency in an auxi chunk; with --sigmf also its\n"
             "SigMF pair, <base>-ci16.sigmf-data and <base>-ci16.sigmf-meta"},
    {.word = "--frequency",
     .valueName = "HZ",
     .set = SetFrequency,
     .help = "the centre frequency in hertz (137500000, 137.5e6), for every\n"
             "SigMF capture, the auxi chunk and the 16-bit recording's name"},
    {.word = "--help", .request = CommandRequest::kHelp, .help = "print this text"},
    {.word = "--version", .request = CommandRequest::kVersion, .help = "print the version"},
};

// The row of an option word, with its value when written "--word=VALUE";
// nullptr for a word that is no option.
const OptionRow* FindOption(std::span<const OptionRow> table, const char* word, const char** value) {
  *value = nullptr;
  for (const OptionRow& row : table) {
    const size_t length = std::strlen(row.word);
    // Equality over length characters means the word is at least that long, so word[length] below
    // is at worst its NUL.
    if (std::strncmp(word, row.word, length) != 0) continue;
    if (word[length] == '\0') return &row;
    // An "=" counts only for a row that takes a value: "--sigmf=1" matches no row and is an
    // unknown option, as is "--iq16x". "--frequency=" yields an empty text rather than nullptr, so
    // it reaches the setter, which refuses it.
    if (row.valueName != nullptr && word[length] == '=') {
      *value = word + length + 1;
      return &row;
    }
  }
  return nullptr;
}

// An option as the usage shows it: its word, and its value's name.
std::string OptionLabel(const OptionRow& row) {
  return row.valueName == nullptr ? std::string(row.word) : std::string(row.word) + " " + row.valueName;
}

// "usage: spectrum2iq [--sigmf] [--] [NAME...]", the options taken from table.
std::string Synopsis(std::span<const OptionRow> table) {
  std::string synopsis = "usage: spectrum2iq";
  for (const OptionRow& row : table) {
    // Rows that are requests are left out here; RequestsSynopsis lists them on its own line.
    if (row.request == CommandRequest::kConvert) synopsis += " [" + OptionLabel(row) + "]";
  }
  return synopsis + " [--] [NAME...]";
}

// "       spectrum2iq --help | --version": the requests answered at once.
std::string RequestsSynopsis(std::span<const OptionRow> table) {
  std::string synopsis = "       spectrum2iq";
  // Only the first label follows a plain blank; after it the separator becomes the bar.
  const char* separator = " ";
  for (const OptionRow& row : table) {
    if (row.request == CommandRequest::kConvert) continue;
    synopsis += separator + OptionLabel(row);
    separator = " | ";
  }
  return synopsis + "\n";
}

// The options' lines in --help: each label in a column at least 12 wide,
// wider for a longer label, and its text beside it.
std::string OptionLines(std::span<const OptionRow> table) {
  size_t column = 12;
  // The 2 keeps a gap after the longest label: "--frequency HZ" has 14 characters, so the column
  // becomes 16. It also keeps the subtraction below from going under zero.
  for (const OptionRow& row : table) column = std::max(column, OptionLabel(row).size() + 2);
  std::string lines;
  for (const OptionRow& row : table) {
    const std::string label = OptionLabel(row);
    lines += "  " + label + std::string(column - label.size(), ' ');
    for (const char* c = row.help; *c != '\0'; ++c) {
      lines += *c;
      // A continued help line starts under the first one: 2 for the margin plus the column, 18
      // blanks when the column is 16.
      if (*c == '\n') lines += std::string(2 + column, ' ');
    }
    lines += '\n';
  }
  return lines;
}

// True for the empty text too. Only the blank itself counts; a tab makes the word non-blank.
bool IsBlankOnly(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}

// The index of the argument that holds all 8 characters of the base name,
// or -1 when the name spans several arguments or is the default. The name's
// length is counted in bytes, as a character beyond ASCII takes several.
int ArgumentHoldingBaseName(const BaseName& base, int count, const char* const* args) {
  const std::string joined = JoinedArguments(count, args);
  const size_t first = joined.find_first_not_of(' ');
  const size_t nameBytes = std::strlen(base.text);
  // The npos test has to come first, as compare throws for a position past the end. The comparison
  // fails for a default name that the arguments do not spell out.
  if (first == std::string::npos || joined.compare(first, nameBytes, base.text) != 0) return -1;
  size_t start = 0;
  for (int i = 0; i < count; ++i) {
    const size_t end = start + std::strlen(args[i]);
    // The first argument that ends beyond the name's start is the one it begins in; it must also
    // contain the name's end. For "20150816.txt" the name ends at 8 and the argument at 12, so its
    // index is returned. For "2015" and "0816" the name "2015 081" ends at 8 but the argument at
    // 4, giving -1.
    if (first < end) return first + nameBytes <= end ? i : -1;
    start = end + 1;  // the joining blank
  }
  return -1;
}

}  // namespace

// Options take effect as they are met, so an early return carries those already set, with
// nameCount still 0 and names still null.
CommandLine ReadCommandLine(std::span<const OptionRow> table, int count, const char* const* args) {
  CommandLine line;
  // The reason is kept as a pointer, so it must be a text that outlives the call, such as a
  // literal.
  auto refuse = [&line](const char* word, const char* reason) {
    line.request = CommandRequest::kUsageError;
    line.usageWord = word;
    line.usageReason = reason;
    return line;
  };
  int first = 0;  // of the name words
  for (; first < count; ++first) {
    const char* word = args[first];
    if (std::strncmp(word, "--", 2) != 0) break;
    if (word[2] == '\0') {
      // Steps past the "--" so that names begins at the word after it, even if that word begins
      // with "--" itself.
      ++first;
      break;
    }
    const char* value = nullptr;
    const OptionRow* row = FindOption(table, word, &value);
    if (row == nullptr) return refuse(word, "unknown option");
    // Words before a request have already been judged: "--help --bogus" gives the help, "--bogus
    // --help" a usage error.
    if (row->request != CommandRequest::kConvert) {
      line.request = row->request;
      return line;
    }
    if (row->valueName != nullptr && value == nullptr) {
      if (first + 1 == count) return refuse(row->word, "needs a value");
      // The next word is the value whatever it looks like, so "--frequency --sigmf" hands
      // "--sigmf" to the setter, which refuses it. Advancing first keeps the loop from reading the
      // value again as an option or a name.
      value = args[++first];
    }
    // The setter is called unchecked, so a row whose request is kConvert must have one. For a
    // flag, value is nullptr here.
    if (const char* reason = row->set(value, line.options)) return refuse(row->word, reason);
  }
  // With no name words left the count is 0 and names points just past the last argument, so it
  // must not be read without the count.
  line.nameCount = count - first;
  line.names = args + first;
  return line;
}

CommandLine ReadCommandLine(int count, const char* const* args) { return ReadCommandLine(kOptions, count, args); }

std::string UsageLine(std::span<const OptionRow> table) {
  return Synopsis(table) + "  (converts NAME.txt in the current folder; spectrum2iq --help tells more)\n";
}

std::string UsageLine() { return UsageLine(kOptions); }

std::string UsageErrorMessage(const CommandLine& line) {
  // A line that is no usage error has null pointers here, which a std::string must not be built
  // from; they read as empty.
  return std::string("spectrum2iq: ") + (line.usageWord ? line.usageWord : "") + ": " +
         (line.usageReason ? line.usageReason : "") + "\n";
}

std::string HelpText() { return HelpText(kOptions); }

// Only the synopsis lines and the option list follow the table. The files written, the exit status
// and the other paragraphs are literal text, so an option that changes the outputs also needs its
// paragraph here edited.
std::string HelpText(std::span<const OptionRow> table) {
  return Synopsis(table) + "\n" + RequestsSynopsis(table) +
         "\n"
         "Converts one observation's text spectrum into an I/Q recording, in the\n"
         "current folder.\n"
         "\n"
         "The base name is the first 8 characters of the arguments, joined with\n"
         "single blanks and trimmed of blanks: 20150816 and 20150816.txt both give\n"
         "20150816. With fewer than 8 characters it is 08161726. One observation\n"
         "per run: further arguments are ignored, with a warning.\n"
         "\n"
         "Options, before the name words (\"--\" ends them, so that a name may\n"
         "begin with \"--\"):\n" +
         OptionLines(table) +
         "\n"
         "Reads    <base>.txt    the observation: date, time, two unused numbers,\n"
         "                       then the spectrum as pairs of numbers\n"
         "Writes   <base>.wav    the recording: 2 channels (I, Q) of 32-bit float,\n"
         "                       262144 frames at 114.855194 Hz (115 in the header),\n"
         "                       for GNU Radio, libsndfile, SoX, FFmpeg, Audacity\n"
         "         fft.dat       the spectrum as binary32 pairs\n"
         "         out.txt       the samples as text\n"
         "With --iq16 also\n"
         "         <base>_<yyyymmdd>_<hhmmss>Z_<f>Hz_IQ.wav\n"
         "                       the recording as 16-bit PCM, scaled to full scale,\n"
         "                       its time and centre frequency in an auxi chunk;\n"
         "                       for SDRangel, SDR#, HDSDR, SDR++, URH, Python's\n"
         "                       wave (parts not known are left out of the name)\n"
         "With --sigmf also\n"
         "         <base>.sigmf-data   the recording's samples alone (cf32_le)\n"
         "         <base>.sigmf-meta   their SigMF description; the header's date\n"
         "                             and time are taken as UTC; for inspectrum\n"
         "                             (exact rate), SigDigger (with --frequency)\n"
         "and with --iq16 --sigmf\n"
         "         <base>-ci16.sigmf-data, <base>-ci16.sigmf-meta\n"
         "                             the 16-bit samples as SigMF (ci16_le), the\n"
         "                             scale as spectrum2iq:scale; for gr-satellites\n"
         "Standard output receives a report line and the recording's raw header\n"
         "bytes. fft.dat and out.txt have fixed names: give each observation a\n"
         "folder of its own.\n"
         "\n"
         "Exit status: 0 when every output is complete; 1 when anything failed,\n"
         "with a message \"spectrum2iq: <file>: <reason>\" on standard error;\n"
         "2 for a usage error, reading and writing no file. --help and\n"
         "--version print this text or the version and exit with 0, reading and\n"
         "writing no file.\n"
         "\n"
         "Manual: man spectrum2iq (in the source tree: man -l man/spectrum2iq.1)\n";
}

std::string VersionText() { return std::string("spectrum2iq ") + SPECTRUM2IQ_VERSION + "\n"; }

std::string IgnoredArgumentsWarning(const BaseName& base, int count, const char* const* args) {
  const int holder = ArgumentHoldingBaseName(base, count, args);
  // Without one holding argument, no later word can be told apart as a second observation, so
  // there is no warning.
  if (holder < 0) return std::string();
  std::string ignored;
  for (int i = holder + 1; i < count; ++i) {
    // Blank words are dropped so that they neither cause a warning nor leave gaps in the list:
    // "20150816", "", "20150817" reports just "20150817".
    if (IsBlankOnly(args[i])) continue;
    if (!ignored.empty()) ignored += ' ';
    ignored += args[i];
  }
  if (ignored.empty()) return std::string();
  bool optionIgnored = false;
  // Option reading stops at the first name word, so in "20150816 --sigmf" the option was never
  // applied and turns up here as an ignored word.
  for (int i = holder + 1; i < count; ++i) optionIgnored = optionIgnored || std::strncmp(args[i], "--", 2) == 0;
  return std::string("spectrum2iq: warning: one observation per run: converting ") + base.text +
         ".txt; ignored: " + ignored + (optionIgnored ? " (options go before the name)" : "") + "\n";
}
