// Conversions of field text to numbers, each correctly rounded. They read
// only the text they are given and never fail.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/field_reader.h"

// The integer field conversion: with the real-number mark, the nearest double
// rounded to an integer, halves to even, and -2147483648 when out of range;
// otherwise the decimal or based integer in 32-bit arithmetic.
int32_t FieldToInt32(const Field& field);

// The single field conversion: integer text of up to 18 characters (or any
// based text) is rounded once to binary32; everything else goes to the
// nearest double, then to the nearest binary32.
float FieldToSingle(const Field& field);

// Any text to the nearest double: after leading blanks, based text ("&H1F")
// as a 64-bit integer, otherwise the longest leading decimal number after
// white space (VT and FF too), with "D"/"d" read as "E"/"e".
double TextToDouble(const char* text, size_t length);
