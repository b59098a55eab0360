// Conversions shared by the field conversions and the field reader's fast
// path, which converts a field straight from the input buffer. Private to
// textio.
#pragma once

#include <cstddef>
#include <cstdint>

// The integer conversion of text in arithmetic of `bits` (32 or 64) bits:
// based text ("&H1F", "&B101", "&O17", "&17") wraps modulo 2^bits; decimal
// text saturates its magnitude at 2^bits - 1 whatever its sign. The result
// is the value modulo 2^bits, to be read as a signed integer of that width.
uint64_t TextToInteger(const char* text, size_t length, int bits);

// The decimal conversion: after leading white space (blanks and tabs), the
// longest leading [+-]digits[.digits][(E|e|D|d)[+-]digits] with at least one
// mantissa digit, to the nearest double; 0 when there is no such part.
// "D"/"d" count as exponent letters: a field holds them only after an "&",
// where no decimal number reaches, and TextToDouble turns them into "E"/"e".
double DecimalTextToDouble(const char* text, size_t length);

// The single field conversion of a field with this text and real-number
// mark. The text may be the field's raw characters, with "D"/"d" not yet
// turned into "E"/"e"; the result is the same.
float FieldTextToSingle(const char* text, size_t length, bool realMark);

// Bytes that PlainNumberToSingle may read from its start.
constexpr size_t kPlainNumberReadAhead = 32;

// The fast conversion of a plain number at text: [+-]digits[.digits]
// [(E|e|D|d)[+-]digits], at most 7 integer digits, 7 fraction digits and 3
// exponent digits, with a value that one exact operation gives. Sets end
// to the character after the number and value to what FieldTextToSingle
// gives for a field holding just the number. False for any other text; it
// reads kPlainNumberReadAhead bytes whatever the text.
bool PlainNumberToSingle(const unsigned char* text, const unsigned char*& end, float& value);
