// Characters of UTF-8 text, as base names and the SigMF meta file count and
// write them.
#pragma once

#include <cstddef>

// The length in bytes of the character that starts at text (not at its
// terminating NUL): that of the well-formed UTF-8 sequence starting there
// (no overlong form, no surrogate, nothing beyond U+10FFFF), else 1 for a
// byte that is not part of one.
size_t Utf8CharacterLength(const char* text);

// Whether that character is a well-formed UTF-8 sequence rather than a
// stray byte: ASCII, or a sequence of 2 to 4 bytes.
bool IsUtf8Character(const char* text);
