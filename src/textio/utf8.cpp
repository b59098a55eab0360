/*
 * Measures one character by letting the lead byte pick a length and the second byte's range, then
 * checking the bytes that follow; a failed check gives 1, so a caller stepping by the result moves
 * on.
 */
#include "textio/utf8.h"

size_t Utf8CharacterLength(const char* text) {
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
    // Returning at the first mismatch keeps reads from passing the NUL: E2 82 00 stops at i = 2.
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return 1;
  }
  return length;
}

bool IsUtf8Character(const char* text) {
  return static_cast<unsigned char>(text[0]) < 0x80 || Utf8CharacterLength(text) > 1;
}
