#include "run/command_line.h"

#include <cstring>

#include "run/conversion.h"

#ifndef SPECTRUM2IQ_VERSION
#define SPECTRUM2IQ_VERSION "unknown"
#endif

namespace {

// The length in bytes of the character that starts at text, which is not
// at its terminating NUL: that of the well-formed UTF-8 sequence starting
// there, else 1.
size_t CharacterLength(const char* text) {
  const unsigned char lead = static_cast<unsigned char>(text[0]);
  size_t length = 1;
  unsigned char low = 0x80;   // the second byte's range, which rules out
  unsigned char high = 0xBF;  // overlong forms and surrogates
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  for (size_t i = 1; i < length; ++i) {  // a NUL is outside every range
    const unsigned char next = static_cast<unsigned char>(text[i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 1;
  }
  return length;
}

bool IsBlankOnly(const char* text) {
  for (; *text != '\0'; ++text) {
    if (*text != ' ') return false;
  }
  return true;
}

// The arguments joined by single blanks, as the base name rule sees them.
std::string JoinedArguments(int count, const char* const* args) {
  std::string joined;
  for (int i = 0; i < count; ++i) {
    if (i > 0) joined += ' ';
    joined += args[i];
  }
  return joined;
}

std::string Trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The index of the argument that holds all 8 characters of the base name,
// or -1 when the name spans several arguments or is the default. The name's
// length is counted in bytes, as a character beyond ASCII takes several.
int ArgumentHoldingBaseName(const BaseName& base, int count, const char* const* args) {
  const std::string joined = JoinedArguments(count, args);
  const size_t first = joined.find_first_not_of(' ');
  const size_t nameBytes = std::strlen(base.text);
  if (first == std::string::npos || joined.compare(first, nameBytes, base.text) != 0) return -1;
  size_t start = 0;
  for (int i = 0; i < count; ++i) {
    const size_t end = start + std::strlen(args[i]);
    if (first < end) return first + nameBytes <= end ? i : -1;
    start = end + 1;  // the joining blank
  }
  return -1;
}

}  // namespace

BaseName ResolveBaseName(int count, const char* const* args) {
  // The command text is the arguments joined by single blanks. Its first 8
  // characters after the leading blanks are the name when the trimmed text
  // has 8 or more, that is when a character other than a blank comes at or
  // after the eighth. A character is a UTF-8 sequence, or a byte that is
  // not part of one. Read in place: nothing is allocated.
  BaseName name;
  size_t bytes = 0;  // of name.text filled
  int taken = 0;     // characters of the command text after its leading blanks
  bool longEnough = false;
  auto take = [&](const char* character, size_t length) {
    if (taken == 0 && *character == ' ') return;
    if (taken < 8) {
      std::memcpy(name.text + bytes, character, length);
      bytes += length;
    }
    ++taken;
    if (taken >= 8 && *character != ' ') longEnough = true;
  };
  for (int i = 0; i < count && !longEnough; ++i) {
    if (i > 0) take(" ", 1);
    for (const char* c = args[i]; *c != '\0' && !longEnough;) {
      const size_t length = CharacterLength(c);
      take(c, length);
      c += length;
    }
  }
  if (!longEnough) {
    std::memcpy(name.text, kDefaultBaseName, 9);
  } else {
    name.text[bytes] = '\0';
  }
  return name;
}

CommandRequest ReadCommandRequest(int count, const char* const* args) {
  if (count == 1 && std::strcmp(args[0], "--help") == 0) return CommandRequest::kHelp;
  if (count == 1 && std::strcmp(args[0], "--version") == 0) return CommandRequest::kVersion;
  return CommandRequest::kConvert;
}

std::string UsageLine() {
  return "usage: spectrum2iq [NAME...]  (converts NAME.txt in the current folder; "
         "spectrum2iq --help tells more)\n";
}

std::string HelpText() {
  return "usage: spectrum2iq [NAME...]\n"
         "       spectrum2iq --help | --version\n"
         "\n"
         "Converts one observation's text spectrum into an I/Q recording, in the\n"
         "current folder.\n"
         "\n"
         "The base name is the first 8 characters of the arguments, joined with\n"
         "single blanks and trimmed of blanks: 20150816 and 20150816.txt both give\n"
         "20150816. With fewer than 8 characters it is 08161726. One observation\n"
         "per run: further arguments are ignored, with a warning.\n"
         "\n"
         "Reads    <base>.txt    the observation: date, time, two unused numbers,\n"
         "                       then the spectrum as pairs of numbers\n"
         "Writes   <base>.wav    the recording: 2 channels (I, Q) of 32-bit float,\n"
         "                       262144 frames at 114.855194 Hz (115 in the header)\n"
         "         fft.dat       the spectrum as binary32 pairs\n"
         "         out.txt       the samples as text\n"
         "Standard output receives a report line and the recording's raw header\n"
         "bytes. fft.dat and out.txt have fixed names: give each observation a\n"
         "folder of its own.\n"
         "\n"
         "Exit status: 0 when every output is complete; 1 when anything failed,\n"
         "with a message \"spectrum2iq: <file>: <reason>\" on standard error.\n"
         "--help and --version, given alone, print this text or the version and\n"
         "exit with 0, reading and writing no file.\n"
         "\n"
         "Manual: man spectrum2iq (in the source tree: man -l man/spectrum2iq.1)\n";
}

std::string VersionText() { return std::string("spectrum2iq ") + SPECTRUM2IQ_VERSION + "\n"; }

std::string IgnoredArgumentsWarning(const BaseName& base, int count, const char* const* args) {
  const int holder = ArgumentHoldingBaseName(base, count, args);
  if (holder < 0) return std::string();
  std::string ignored;
  for (int i = holder + 1; i < count; ++i) {
    if (IsBlankOnly(args[i])) continue;
    if (!ignored.empty()) ignored += ' ';
    ignored += args[i];
  }
  if (ignored.empty()) return std::string();
  return std::string("spectrum2iq: warning: one observation per run: converting ") + base.text +
         ".txt; ignored: " + ignored + "\n";
}

std::string MissingInputHint(const BaseName& base, int count, const char* const* args) {
  const std::string command = Trimmed(JoinedArguments(count, args));
  const bool hasSlash = command.find('/') != std::string::npos;
  if (!hasSlash && command.size() <= std::strlen(base.text) + std::strlen(".txt")) return std::string();
  return std::string("spectrum2iq: the base name is the first 8 characters of the arguments (\"") + base.text +
         "\"); run spectrum2iq in the observation's folder\n";
}
