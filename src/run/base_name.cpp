#include "run/base_name.h"

#include <cstring>

#include "textio/utf8.h"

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
      const size_t length = Utf8CharacterLength(c);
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

std::string JoinedArguments(int count, const char* const* args) {
  std::string joined;
  for (int i = 0; i < count; ++i) {
    if (i > 0) joined += ' ';
    joined += args[i];
  }
  return joined;
}
