// Numbers as the converter writes them: the integer text and the real text.
// Both write into a caller-supplied buffer and return the number of bytes
// written; neither allocates, fails or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>

// The longest integer text is "-2147483648"; the longest real text is
// "-1.234568e-038".
constexpr int kInt32TextCapacity = 11;
constexpr int kSingleTextCapacity = 14;

// Integer text: "-" for a negative value, a blank otherwise, then the decimal
// digits of the magnitude without leading zeros (" 0" for zero). `out` must
// have room for kInt32TextCapacity bytes. Returns 2 to 11.
int FormatInt32(int32_t value, char* out);

// Real text: "-" when the sign bit is set (negative zero too), a blank
// otherwise, then the magnitude's exact binary value rounded to seven
// significant digits, halves away from zero. Decimal exponents -4 to 6 are
// written plainly, others as d.dddddde+XXX with three exponent digits;
// trailing fraction zeros and a bare point are dropped. Infinities and NaN
// give the sign position followed by "inf" or "nan". `out` must have room for
// kSingleTextCapacity bytes. Returns 2 to 14.
int FormatSingle(float value, char* out);

// The real texts of pairCount pairs of values (elements[0 .. 2 * pairCount)),
// a blank between the two of a pair and nothing between pairs: the same
// bytes as FormatSingle, " ", FormatSingle for each pair in turn. `out` must
// have room for pairCount * (2 * kSingleTextCapacity + 1) bytes. Returns the
// length written. On x86-64 processors with AVX2 four pairs at a time in
// vector registers, elsewhere one FormatSingle after another.
size_t FormatSinglePairs(const float* elements, size_t pairCount, char* out);

// The longest shortest text of a double: "-1.2345678901234567e-308".
constexpr int kShortestDoubleTextCapacity = 26;

// The shortest text of a finite double that reads back as the same double:
// the fewest significant digits (1 to 17) whose nearest decimal of that
// length converts back to value, trailing zeros dropped, laid out as JSON
// and JavaScript write numbers: plainly ("137500000", "1665.3139305057846",
// "0.000001") from 1e-6 up to below 1e21, otherwise in exponent form
// ("1e+21", "1.5e-7"); "-" in front of a negative value, "0" for zero. `out`
// must have room for kShortestDoubleTextCapacity bytes. Returns the length.
int FormatShortestDouble(double value, char* out);
