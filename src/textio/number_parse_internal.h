// Conversions shared by the field conversions and the field reader's fast
// path, which converts a field straight from the input buffer. Private to
// textio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The integer conversion of text in arithmetic of `bits` (32 or 64) bits,
// after leading blanks: based text ("&H1F", "&B101", "&O17", "&17") wraps
// modulo 2^bits; decimal text, after white space as the decimal conversion
// skips it, saturates its magnitude at 2^bits - 1 whatever its sign. The
// result is the value modulo 2^bits, to be read as a signed integer of that
// width.
uint64_t TextToInteger(const char* text, size_t length, int bits);

// The decimal conversion: after leading white space (blank, tab, LF, VT, FF,
// CR), the longest leading [+-]digits[.digits][(E|e|D|d)[+-]digits] with at
// least one mantissa digit, to the nearest double; 0 when there is no such
// part.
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

// Bytes that PrintedNumberToSingle may read from its start.
constexpr size_t kPrintedNumberReadAhead = 17;

// 10^0 to 10^22, the powers of ten that are exact doubles.
extern const double kExactPowersOfTen[23];

// How PrintedNumberToSingle scales its 8-digit mantissa m for each
// exponent: entry e is for the exponent "+" and e digits, entry 128 + e for
// "-" and e digits. The value m * 10^(e - 7) is m * power (kind 1) or
// m / power (kind -1) for an exact power of ten, one correctly rounded
// operation; kind 0 marks the exponents where it has no such form.
struct PrintedScale {
  double power;
  int64_t kind;
};
struct PrintedScaleTable {
  PrintedScale entries[228];
};
extern const PrintedScaleTable kPrintedScales;

// The common printed form of a number, "%.7E" of C's printf: an optional
// sign, then d.ddddddd, an exponent letter (E, e, D or d), the exponent's
// sign and two exponent digits. When the text at `text` starts with this
// form and its value is m * 10^k for 8 digits m and |k| <= 22, returns its
// length (13, or 14 with a sign) and sets value to what FieldTextToSingle
// gives for a field holding just the number: the nearest double, by one
// exact IEEE operation, then the nearest binary32. Otherwise returns 0.
// What follows the number is not looked at. Reads kPrintedNumberReadAhead
// bytes whatever the text.
//
// The value's chain of dependent operations is kept short (the digits by
// SWAR in a register, then one division or multiplication): a reader that
// converts field after field keeps several of them in flight.
inline unsigned PrintedNumberToSingle(const unsigned char* text, float& value) {
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const unsigned negative = text[0] == '-';
  const unsigned signLength = negative | (text[0] == '+');
  const unsigned char* const s = text + signLength;

  // The shape in one pass over 16 bytes: digits at 0, 2-8, 11 and 12; the
  // point at 1; the exponent letter (folded to lower case) at 9 and the
  // exponent's sign at 10.
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i digitValues = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i digits = _mm_cmpeq_epi8(_mm_subs_epu8(digitValues, _mm_set1_epi8(9)), _mm_setzero_si128());
  const __m128i folded = _mm_or_si128(bytes, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0));
  const __m128i upward = _mm_cmpeq_epi8(folded, _mm_setr_epi8(0, '.', 0, 0, 0, 0, 0, 0, 0, 'e', '+', 0, 0, 0, 0, 0));
  const __m128i downward = _mm_cmpeq_epi8(folded, _mm_setr_epi8(0, '.', 0, 0, 0, 0, 0, 0, 0, 'd', '-', 0, 0, 0, 0, 0));
  const unsigned digitMask = static_cast<unsigned>(_mm_movemask_epi8(digits)) & 0x19FDu;
  const unsigned otherMask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(upward, downward))) & 0x0602u;
  if ((digitMask | otherMask) != 0x1FFFu) return 0;

  // The exponent: "+" is 0x2B and "-" 0x2D, so bit 1 of the sign tells them
  // apart.
  uint16_t pair;
  std::memcpy(&pair, s + 11, sizeof pair);
  pair = static_cast<uint16_t>(pair - 0x3030u);
  const unsigned scaleIndex = (pair & 0xFFu) * 10 + (pair >> 8) + ((~s[10] & 2u) << 6);
  const PrintedScale scale = kPrintedScales.entries[scaleIndex];
  if (scale.kind == 0) return 0;

  // The eight significant digits, the first in the lowest byte, combined
  // in pairs, then quadruples, then all eight.
  uint64_t chunk;
  std::memcpy(&chunk, s + 1, sizeof chunk);
  chunk = ((chunk & ~uint64_t{0xFF}) | s[0]) - 0x3030303030303030u;
  chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFu;
  chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFu;
  const uint64_t mantissa = (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFu;

  // The mantissa is below 10^8 < 2^53, exact as a double. The sign goes on
  // last: rounding to nearest is symmetric, so "-0.0000000E+00" gives -0
  // and every other value its mirror image. Printed spectra rarely reach
  // 10^7, so the branch on the kind is well predicted.
  const __m128d exact = _mm_cvtsi64_sd(_mm_setzero_pd(), static_cast<int64_t>(mantissa));
  const __m128d power = _mm_load_sd(&scale.power);
  const __m128d rounded = scale.kind < 0 ? _mm_div_sd(exact, power) : _mm_mul_sd(exact, power);
  const __m128 signBit = _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(negative << 31)));
  value = _mm_cvtss_f32(_mm_xor_ps(_mm_cvtsd_ss(_mm_setzero_ps(), rounded), signBit));
  return signLength + 13;
#else
  // The same shape, scale and arithmetic, one byte at a time.
  const unsigned negative = text[0] == '-';
  const unsigned signLength = negative | (text[0] == '+');
  const unsigned char* const s = text + signLength;
  constexpr int kDigitPositions[8] = {0, 2, 3, 4, 5, 6, 7, 8};
  uint32_t mantissa = 0;
  for (int position : kDigitPositions) {
    const unsigned digit = static_cast<unsigned>(s[position]) - '0';
    if (digit > 9) return 0;
    mantissa = mantissa * 10 + digit;
  }
  const unsigned high = static_cast<unsigned>(s[11]) - '0';
  const unsigned low = static_cast<unsigned>(s[12]) - '0';
  const unsigned letter = s[9] | 0x20u;
  if (s[1] != '.' || (letter != 'e' && letter != 'd') || (s[10] != '+' && s[10] != '-') ||
      high > 9 || low > 9) {
    return 0;
  }
  const unsigned scaleIndex = high * 10 + low + ((~s[10] & 2u) << 6);
  const PrintedScale scale = kPrintedScales.entries[scaleIndex];
  if (scale.kind == 0) return 0;
  const double exact = static_cast<double>(mantissa);
  const float rounded = static_cast<float>(scale.kind < 0 ? exact / scale.power : exact * scale.power);
  value = negative ? -rounded : rounded;
  return signLength + 13;
#endif
}
