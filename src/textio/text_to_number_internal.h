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

// Bytes that PrintedNumberToSingle and FixedFormToSingle may read from
// their start: the longest exponent form and the two bytes after it take
// 18, the fixed forms' digits 24 and their look at the digits 32.
constexpr size_t kPrintedNumberReadAhead = 32;

// 10^0 to 10^22, the powers of ten that are exact doubles.
extern const double kExactPowersOfTen[23];

constexpr uint64_t kExactIntegerLimit = uint64_t{1} << 53;

// w * 10^q to the nearest double, halves to even, for w of up to 19 digits
// (not zero), when a fast exact path decides it: w * 10^(q - 22) and 10^22
// both exact doubles, or a 128-bit product with a power of five. False for
// the rare values close to a halfway point and for results out of the
// normal double range.
bool DecimalToDoubleWidely(uint64_t w, int64_t q, double& value);

// The same, first by one exact operation when w and 10^|q| are exact
// doubles.
inline bool DecimalToDoubleQuickly(uint64_t w, int64_t q, double& value) {
  if (w <= kExactIntegerLimit && q >= -22 && q <= 22) {
    const double exact = static_cast<double>(static_cast<int64_t>(w));
    value = q < 0 ? exact / kExactPowersOfTen[-q] : exact * kExactPowersOfTen[q];
    return true;
  }
  return DecimalToDoubleWidely(w, q, value);
}

// How PrintedNumberToSingle scales its mantissa m of up to 10 digits: entry
// k + 22 is for m * 10^k, k = -22 to 22, which is m * power (kind 1) or
// m / power (kind -1) for an exact power of ten, one correctly rounded
// operation.
struct PrintedScale {
  double power;
  int64_t kind;
};
struct PrintedScaleTable {
  PrintedScale entries[45];
};
extern const PrintedScaleTable kPrintedScales;

// The same for "%.7E"'s 8-digit mantissa by the exponent's text: entry e is
// for the exponent "+" and e digits, entry 128 + e for "-" and e digits,
// scale e - 7; kind 0 marks the exponents without an exact power.
struct SevenDigitScaleTable {
  PrintedScale entries[228];
};
extern const SevenDigitScaleTable kSevenDigitScales;

// Bit i set where s[i] is a decimal digit, for the 16 bytes from s.
inline unsigned DigitMask16(const unsigned char* s) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i digitValues = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(digitValues, _mm_set1_epi8(9)), _mm_setzero_si128())));
#else
  unsigned digitMask = 0;
  for (unsigned i = 0; i < 16; ++i) digitMask |= (static_cast<unsigned>(s[i] - '0') <= 9 ? 1u : 0u) << i;
  return digitMask;
#endif
}

// Bit i set where p[i] is a decimal point, for the 16 bytes from p.
inline unsigned PointMask16(const unsigned char* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
#else
  unsigned pointMask = 0;
  for (unsigned i = 0; i < 16; ++i) pointMask |= (p[i] == '.' ? 1u : 0u) << i;
  return pointMask;
#endif
}

// PrintedNumberToSingle: the exponent forms of C's printf ("%.7E", "%.6E"
// to "%.9E") and of shortest-digit writers: an optional sign, one digit,
// an optional point with up to 9 digits after it, an exponent letter (E, e, D or d), the
// exponent's sign and two exponent digits ("-1.2345678E-03",
// "4.914519E-04", "5E-01", "1.E+00"). When the text at `text` starts with
// this form and its value is m * 10^k for its digits m and |k| <= 22,
// returns its length (5 to 16) and sets value to what FieldTextToSingle
// gives for a field holding just the number: the nearest double, by one
// exact IEEE operation, then the nearest binary32. Otherwise returns 0.
// What follows the number is not looked at. Reads kPrintedNumberReadAhead
// bytes whatever the text; callers may look at the two bytes after the
// number within them.
//
// The value's chain of dependent operations is kept short (the digits by
// SWAR in a register, then one division or multiplication): a reader that
// converts field after field keeps several of them in flight.
inline unsigned ExponentFormToSingle(const unsigned char* text, float& value) {
  const unsigned negative = text[0] == '-';
  const unsigned signLength = negative | (text[0] == '+');
  const unsigned char* const s = text + signLength;

  // Bit i: s[i] is a digit, for s[0] to s[14] (the text's 16 bytes from
  // its first, so that the loads wait for no other: the length is what the
  // next field waits for). The form lies within them.
  const unsigned digitMask = DigitMask16(text) >> signLength;
  // The shape: a digit, the point or not, a run of up to 9 digits (none
  // without the point), then the letter at s[letterAt], the exponent's sign
  // and two digits.
  const unsigned point = (PointMask16(text) >> (signLength + 1)) & 1;
  const unsigned fractionStart = 1 + point;
  const unsigned fraction = static_cast<unsigned>(__builtin_ctz(~digitMask >> fractionStart));
  if ((digitMask & 1) == 0 || fraction > 9 * point) return 0;
  const unsigned letterAt = fractionStart + fraction;
  const unsigned letter = s[letterAt] | 0x20u;
  const unsigned char exponentSign = s[letterAt + 1];
  if ((letter != 'e' && letter != 'd') || (exponentSign != '+' && exponentSign != '-') ||
      ((digitMask >> (letterAt + 2)) & 3) != 3) {
    return 0;
  }

  // The scale: the exponent less the digits after the point.
  const int exponentMagnitude = (s[letterAt + 2] - '0') * 10 + (s[letterAt + 3] - '0');
  const int negativeExponent = -static_cast<int>(exponentSign == '-');  // 0 or -1
  const int scale = ((exponentMagnitude ^ negativeExponent) - negativeExponent) - static_cast<int>(fraction);
  if (static_cast<unsigned>(scale + 22) > 44) return 0;
  const PrintedScale power = kPrintedScales.entries[scale + 22];

  // The first digit with up to 7 after it in the bytes of a word, the first
  // in the lowest (it takes the point's byte), shifted so that the bytes
  // past the digits drop out at the top; then combined in pairs, quadruples
  // and all eight. The subtraction of "0" goes first: its borrows from the
  // bytes past the digits only reach the bytes that drop out.
  const unsigned digits = 1 + fraction;
  const unsigned leading = digits < 8 ? digits : 8;
  uint64_t chunk;
  std::memcpy(&chunk, s + 1, sizeof chunk);
  chunk = (((chunk & ~uint64_t{0xFF}) | s[0]) - 0x3030303030303030u) << (8 * (8 - leading));
  chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFu;
  chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFu;
  uint64_t mantissa = (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFu;
  if (digits > 8) {
    // The 9th and 10th digits, after the point.
    mantissa = mantissa * 10 + static_cast<unsigned>(s[9] - '0');
    if (digits > 9) mantissa = mantissa * 10 + static_cast<unsigned>(s[10] - '0');
  }

  // The mantissa is below 10^10 < 2^53, exact as a double. The sign goes on
  // last: rounding to nearest is symmetric, so "-0.0000000E+00" gives -0
  // and every other value its mirror image. Printed spectra rarely reach
  // 10^7, so the branch on the kind is well predicted.
#if defined(__SSE2__)
  const __m128d exact = _mm_cvtsi64_sd(_mm_setzero_pd(), static_cast<int64_t>(mantissa));
  const __m128d scaleBy = _mm_load_sd(&power.power);
  const __m128d rounded = power.kind < 0 ? _mm_div_sd(exact, scaleBy) : _mm_mul_sd(exact, scaleBy);
  const __m128 signBit = _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(negative << 31)));
  value = _mm_cvtss_f32(_mm_xor_ps(_mm_cvtsd_ss(_mm_setzero_ps(), rounded), signBit));
#else
  const double exact = static_cast<double>(mantissa);
  const float rounded = static_cast<float>(power.kind < 0 ? exact / power.power : exact * power.power);
  value = negative ? -rounded : rounded;
#endif
  return signLength + letterAt + 4;
}

// ExponentFormToSingle for "%.7E" alone, which a spectrum text mostly
// holds, by its fixed shape: its length waits only for the sign's byte.
// Returns 0 for every other text, and where SSE2 is missing.
inline unsigned SevenDigitFormToSingle(const unsigned char* text, float& value) {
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
  const PrintedScale scale = kSevenDigitScales.entries[scaleIndex];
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
  (void)text;
  (void)value;
  return 0;
#endif
}

// The bytes of "%.NE" after the sign for N = 1 to 9 digits after the
// point, as SameShapeFormToSingle compares them: a digit, the point, N
// digits, the exponent letter, its sign and two digits, N + 6 bytes in all.
struct ExponentShape {
  unsigned char fold[16];      // 0x20 at the letter: E e -> e, D d -> d
  unsigned char upward[16];    // "." at 1, "e" at the letter, "+" after it
  unsigned char downward[16];  // "." at 1, "d" at the letter, "-" after it
  uint32_t digits;             // where the digits are
  uint32_t others;             // where the point, the letter and the sign are
};
struct ExponentShapeTable {
  ExponentShape of[10];
};

constexpr ExponentShapeTable MakeExponentShapeTable() {
  ExponentShapeTable table{};
  for (unsigned n = 1; n <= 9; ++n) {
    ExponentShape& shape = table.of[n];
    const unsigned letter = n + 2;
    shape.fold[letter] = 0x20;
    shape.upward[1] = shape.downward[1] = '.';
    shape.upward[letter] = 'e';
    shape.downward[letter] = 'd';
    shape.upward[letter + 1] = '+';
    shape.downward[letter + 1] = '-';
    shape.digits = (1u | ((1u << n) - 1) << 2 | 3u << (letter + 2));
    shape.others = 1u << 1 | 3u << letter;
  }
  return table;
}

inline constexpr ExponentShapeTable kExponentShapes = MakeExponentShapeTable();

// ExponentFormToSingle for "%.NE" with a given N (1 to 9) alone, by its
// fixed shape like SevenDigitFormToSingle: for a text that keeps to one
// such form its length waits only for the sign's byte. Returns 0 for every
// other text, and where SSE2 is missing.
inline unsigned SameShapeFormToSingle(const unsigned char* text, unsigned fraction, float& value) {
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const unsigned negative = text[0] == '-';
  const unsigned signLength = negative | (text[0] == '+');
  const unsigned char* const s = text + signLength;
  const ExponentShape& shape = kExponentShapes.of[fraction];
  auto load = [](const unsigned char* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); };
  const __m128i bytes = load(s);
  const __m128i digitValues = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i digits = _mm_cmpeq_epi8(_mm_subs_epu8(digitValues, _mm_set1_epi8(9)), _mm_setzero_si128());
  const __m128i folded = _mm_or_si128(bytes, load(shape.fold));
  const __m128i marks = _mm_or_si128(_mm_cmpeq_epi8(folded, load(shape.upward)), _mm_cmpeq_epi8(folded, load(shape.downward)));
  const unsigned digitMask = static_cast<unsigned>(_mm_movemask_epi8(digits)) & shape.digits;
  const unsigned otherMask = static_cast<unsigned>(_mm_movemask_epi8(marks)) & shape.others;
  if ((digitMask | otherMask) != (shape.digits | shape.others)) return 0;

  // The scale: the exponent less the digits after the point.
  const unsigned letter = fraction + 2;
  const int exponentMagnitude = (s[letter + 2] - '0') * 10 + (s[letter + 3] - '0');
  const int negativeExponent = -static_cast<int>(s[letter + 1] == '-');  // 0 or -1
  const int scale = ((exponentMagnitude ^ negativeExponent) - negativeExponent) - static_cast<int>(fraction);
  if (static_cast<unsigned>(scale + 22) > 44) return 0;
  const PrintedScale power = kPrintedScales.entries[scale + 22];

  // The first digit with up to 7 after it, as in ExponentFormToSingle.
  const unsigned leading = fraction < 7 ? fraction + 1 : 8;
  uint64_t chunk;
  std::memcpy(&chunk, s + 1, sizeof chunk);
  chunk = (((chunk & ~uint64_t{0xFF}) | s[0]) - 0x3030303030303030u) << (8 * (8 - leading));
  chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFu;
  chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFu;
  uint64_t mantissa = (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFu;
  if (fraction > 7) {
    mantissa = mantissa * 10 + static_cast<unsigned>(s[9] - '0');
    if (fraction > 8) mantissa = mantissa * 10 + static_cast<unsigned>(s[10] - '0');
  }

  // Below 10^10 < 2^53, exact as a double; the sign goes on last.
  const __m128d exact = _mm_cvtsi64_sd(_mm_setzero_pd(), static_cast<int64_t>(mantissa));
  const __m128d scaleBy = _mm_load_sd(&power.power);
  const __m128d rounded = power.kind < 0 ? _mm_div_sd(exact, scaleBy) : _mm_mul_sd(exact, scaleBy);
  const __m128 signBit = _mm_castsi128_ps(_mm_cvtsi32_si128(static_cast<int>(negative << 31)));
  value = _mm_cvtss_f32(_mm_xor_ps(_mm_cvtsd_ss(_mm_setzero_ps(), rounded), signBit));
  return signLength + fraction + 6;
#else
  (void)text;
  (void)fraction;
  (void)value;
  return 0;
#endif
}

// ExponentFormToSingle, "%.7E" by its shape first.
inline unsigned PrintedNumberToSingle(const unsigned char* text, float& value) {
  const unsigned length = SevenDigitFormToSingle(text, value);
  return length != 0 ? length : ExponentFormToSingle(text, value);
}

// Bytes that PlainNumberToSingle may read from its start.
constexpr size_t kPlainNumberReadAhead = 48;

// 5^-k modulo 2^64, k = 0 to 19: a multiple of 10^k divided by it exactly is
// (v >> k) * 5^-k modulo 2^64.
struct InverseTable {
  uint64_t of[20];
};

constexpr InverseTable MakeInverseTable() {
  InverseTable table{};
  uint64_t power = 1;
  for (int k = 0; k < 20; ++k) {
    uint64_t inverse = power;  // right to 3 bits for any odd number
    for (int i = 0; i < 5; ++i) inverse *= 2 - power * inverse;  // doubles the right bits
    table.of[k] = inverse;
    power *= 5;
  }
  return table;
}

inline constexpr InverseTable kInversesOfFive = MakeInverseTable();
static_assert(kInversesOfFive.of[18] * 3814697265625ull == 1, "5^-18");

// Bytes of 0xFF then of 0: 32 bytes read from kLeadingLanes + 32 - k have
// 0xFF in their first k lanes, k = 0 to 32.
struct LaneMaskTable {
  unsigned char bytes[64];
};

constexpr LaneMaskTable MakeLaneMaskTable() {
  LaneMaskTable table{};
  for (int i = 0; i < 32; ++i) table.bytes[i] = 0xFF;
  return table;
}

inline constexpr LaneMaskTable kLeadingLanes = MakeLaneMaskTable();

// The eight digit values in the bytes of v, the first in the lowest, as one
// number: pairs, then quadruples, then all eight.
inline uint64_t EightDigitsValue(uint64_t v) {
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
}

// 10^0 to 10^8 as integers.
inline constexpr uint64_t kSmallPowersOfTen[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The fixed forms of C's printf ("%.6f", "%f", "%.9f"), of shortest-digit
// writers ("0.00012345678") and bare integers: an optional sign, 1 to 8
// digits, then a point with up to 13 digits after it, or no point; at most
// 15 characters after the sign. When the text at
// `text` starts with this form, returns its length and sets value to what
// FieldTextToSingle gives for a field holding just the number: with the
// point, the nearest double by one exact division, then the nearest
// binary32; without it, the integer rounded once. Otherwise returns 0.
// An exponent letter or a second point after the number gives 0 too (the
// exponent forms' texts never pass as fixed ones); whatever else follows,
// the caller checks that the field ends there. Reads
// kPrintedNumberReadAhead bytes whatever the text.
inline unsigned FixedFormToSingle(const unsigned char* text, float& value) {
  const unsigned negative = text[0] == '-';
  const unsigned signLength = negative | (text[0] == '+');
  const unsigned char* const s = text + signLength;
  // The masks of the text's bytes from its first, shifted to s, so that
  // the loads wait for no other; the length, what the next field waits
  // for, is the run of digits and points, one count, and the shape within
  // it is checked beside it. The bits from 31 on are clear: every run stops
  // there.
  const uint64_t digits = uint64_t{DigitMask16(text) | DigitMask16(text + 16) << 16} >> signLength;
  const uint64_t points = uint64_t{PointMask16(text) | PointMask16(text + 16) << 16} >> signLength;
  const unsigned length = static_cast<unsigned>(__builtin_ctzll(~(digits | points)));
  const uint64_t nonDigits = ~digits;
  const unsigned integer = static_cast<unsigned>(__builtin_ctzll(nonDigits));
  const unsigned point = static_cast<unsigned>(points >> integer) & 1;
  // Without a point s[integer] is no digit, so the run is empty.
  const unsigned fraction = static_cast<unsigned>(__builtin_ctzll(nonDigits >> (integer + point)));
  // No digit, more than 8 before the point, more than 15 characters, a
  // second point, or an exponent form's mantissa.
  if (integer - 1 >= 8 || length > 15 || integer + point + fraction != length) return 0;
  const unsigned after = s[length] | 0x20u;
  if (after == 'e' || after == 'd') return 0;

  // Each run's digits in the bytes of a word, the first in the lowest,
  // shifted so that the bytes past the run drop out at the top (the
  // subtraction's borrows from those bytes drop out with them).
  uint64_t whole;
  uint64_t part;
  std::memcpy(&whole, s, sizeof whole);
  std::memcpy(&part, s + integer + 1, sizeof part);
  const unsigned first = fraction < 8 ? fraction : 8;  // digits after the point in part
  whole = (whole - 0x3030303030303030u) << (8 * (8 - integer));
  part = first != 0 ? (part - 0x3030303030303030u) << (8 * (8 - first)) : 0;
  // Below 10^14 < 2^53: exact as a double.
  uint64_t mantissa = EightDigitsValue(whole) * kSmallPowersOfTen[first] + EightDigitsValue(part);
  if (fraction > 8) {
    // The 9th to 13th digits after the point; the integer part then has at
    // most 5 digits, so these bytes lie within the read-ahead.
    const unsigned rest = fraction - 8;
    uint64_t tail;
    std::memcpy(&tail, s + integer + 9, sizeof tail);
    tail = (tail - 0x3030303030303030u) << (8 * (8 - rest));
    mantissa = mantissa * kSmallPowersOfTen[rest] + EightDigitsValue(tail);
  }

  if (point == 0) {
    // Integer text: one rounding; "-0" is the integer 0.
    const int64_t sign = -static_cast<int64_t>(negative);
    value = static_cast<float>((static_cast<int64_t>(mantissa) ^ sign) - sign);
  } else {
    // The sign goes on last: rounding to nearest is symmetric.
    const float rounded =
        static_cast<float>(static_cast<double>(static_cast<int64_t>(mantissa)) / kExactPowersOfTen[fraction]);
    value = negative != 0 ? -rounded : rounded;
  }
  return signLength + length;
}

// The fast conversion of a plain number at text: [+-]digits[.digits]
// [(E|e|D|d)[+-]digits], at most 19 mantissa digits (leading zeros
// included) and 4 exponent digits. Sets end to the character after the
// number and value to what FieldTextToSingle gives for a field holding just
// the number. False for any other text, and for the rare values that only
// the slow exact conversion decides. It reads kPlainNumberReadAhead bytes
// whatever the text.
//
// One pass over 32 bytes: a mask of the digits gives the lengths of the
// runs, the point is squeezed out of the digit values and the digits after
// the last are zeroed, so that the mantissa is read as 16 (or 19) digits
// and then divided exactly by the power of ten that it is too long.
inline bool PlainNumberToSingle(const unsigned char* text, const unsigned char*& end, float& value) {
#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const bool negative = text[0] == '-';
  const unsigned signLength = negative | (text[0] == '+');
  const unsigned char* const s = text + signLength;
  const __m128i low = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), _mm_set1_epi8('0'));
  const __m128i high = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)), _mm_set1_epi8('0'));
  const __m128i nine = _mm_set1_epi8(9);
  const unsigned lowDigits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(low, nine), _mm_setzero_si128())));
  const unsigned highDigits =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(high, nine), _mm_setzero_si128())));
  // Bits 32 and up set: every run stops within the 32 bytes.
  const uint64_t nonDigits = ~(lowDigits | static_cast<uint64_t>(highDigits) << 16);

  const unsigned integerDigits = static_cast<unsigned>(__builtin_ctzll(nonDigits));
  if (integerDigits > 19) return false;
  const unsigned point = s[integerDigits] == '.';
  const unsigned fractionStart = integerDigits + point;
  // Without a point s[fractionStart] is no digit, so the run is empty.
  const unsigned fractionDigits = static_cast<unsigned>(__builtin_ctzll(nonDigits >> fractionStart));
  const unsigned count = integerDigits + fractionDigits;
  if (count - 1 >= 19) return false;  // no digit, or more than 19
  const unsigned mantissaEnd = fractionStart + fractionDigits;

  // The digit values with the point squeezed out (the lanes from the point
  // on take the next lane's value), zeros from the count on.
  const __m128i next = _mm_or_si128(_mm_srli_si128(low, 1), _mm_slli_si128(high, 15));
  const __m128i beforePoint = _mm_loadu_si128(
      reinterpret_cast<const __m128i*>(kLeadingLanes.bytes + 32 - (point != 0 ? integerDigits : 16)));
  const __m128i inNumber = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLeadingLanes.bytes + 32 - count));
  const __m128i squeezed =
      _mm_and_si128(_mm_or_si128(_mm_and_si128(beforePoint, low), _mm_andnot_si128(beforePoint, next)), inNumber);
  const uint64_t first = static_cast<uint64_t>(_mm_cvtsi128_si64(squeezed));
  const uint64_t second = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(squeezed, squeezed)));
  uint64_t digits = EightDigitsValue(first) * 100000000 + EightDigitsValue(second);
  unsigned padding = 16 - count;
  if (count > 16) {
    // The 17th to 19th digits, after the point or not.
    unsigned extra = 0;
    for (unsigned i = 16; i < 19; ++i) {
      const unsigned at = i + (point != 0 && i >= integerDigits ? 1 : 0);
      extra = extra * 10 + (i < count ? static_cast<unsigned>(s[at] - '0') : 0);
    }
    digits = digits * 1000 + extra;
    padding = 19 - count;
  }
  digits = (digits >> padding) * kInversesOfFive.of[padding];

  // The exponent: a letter, an optional sign, one to four digits. Worked
  // out without branches, which styles that mix the two forms would
  // mispredict; unused without a letter.
  const unsigned char letter = s[mantissaEnd] | 0x20;
  const bool exponentPart = letter == 'e' || letter == 'd';
  const unsigned char sign = s[mantissaEnd + 1];
  const unsigned exponentStart = mantissaEnd + 1 + ((sign == '-') | (sign == '+'));
  const unsigned exponentDigits = static_cast<unsigned>(__builtin_ctzll(nonDigits >> exponentStart));
  if (exponentPart && exponentDigits - 1 >= 4) return false;
  uint32_t chunk;
  std::memcpy(&chunk, s + exponentStart, sizeof chunk);
  chunk = (chunk - 0x30303030u) << (8 * ((4 - exponentDigits) & 3));
  chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FFu;
  const int exponentSign = -static_cast<int>(sign == '-');  // 0 or -1
  const int magnitude = static_cast<int>((chunk * 100 + (chunk >> 16)) & 0xFFFFu);
  const int exponent = exponentPart ? (magnitude ^ exponentSign) - exponentSign : 0;
  const unsigned char* const numberEnd = s + (exponentPart ? exponentStart + exponentDigits : mantissaEnd);
  end = numberEnd;

  if (point == 0 && !exponentPart && numberEnd - text <= 18) {
    // Integer text of at most 18 characters: one rounding.
    const int64_t sign = -static_cast<int64_t>(negative);
    value = static_cast<float>((static_cast<int64_t>(digits) ^ sign) - sign);
    return true;
  }
  double unsignedValue = 0.0;
  if (digits != 0 &&
      !DecimalToDoubleQuickly(digits, exponent - static_cast<int>(fractionDigits), unsignedValue)) {
    return false;
  }
  // The sign goes on last: rounding to nearest is symmetric.
  const __m128d signBit = _mm_castsi128_pd(_mm_cvtsi64_si128(static_cast<int64_t>(uint64_t{negative} << 63)));
  value = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_xor_pd(_mm_set_sd(unsignedValue), signBit)));
  return true;
#else
  // The same shapes and arithmetic, one byte at a time.
  const bool negative = text[0] == '-';
  const unsigned signLength = negative | (text[0] == '+');
  const unsigned char* const s = text + signLength;
  const auto isDigit = [](unsigned char c) { return static_cast<unsigned>(c - '0') <= 9; };
  unsigned integerDigits = 0;
  while (integerDigits <= 19 && isDigit(s[integerDigits])) ++integerDigits;
  if (integerDigits > 19) return false;
  const unsigned point = s[integerDigits] == '.';
  const unsigned fractionStart = integerDigits + point;
  unsigned fractionDigits = 0;
  while (fractionDigits <= 19 && isDigit(s[fractionStart + fractionDigits])) ++fractionDigits;
  const unsigned count = integerDigits + fractionDigits;
  if (count - 1 >= 19) return false;  // no digit, or more than 19
  const unsigned mantissaEnd = fractionStart + fractionDigits;
  uint64_t digits = 0;
  for (unsigned i = 0; i < integerDigits; ++i) digits = digits * 10 + (s[i] - '0');
  for (unsigned i = 0; i < fractionDigits; ++i) digits = digits * 10 + (s[fractionStart + i] - '0');

  const unsigned char letter = s[mantissaEnd] | 0x20;
  const bool exponentPart = letter == 'e' || letter == 'd';
  int exponent = 0;
  const unsigned char* numberEnd = s + mantissaEnd;
  if (exponentPart) {
    const unsigned char sign = s[mantissaEnd + 1];
    const unsigned exponentStart = mantissaEnd + 1 + ((sign == '-') | (sign == '+'));
    unsigned exponentDigits = 0;
    while (exponentDigits <= 4 && isDigit(s[exponentStart + exponentDigits])) {
      exponent = exponent * 10 + (s[exponentStart + exponentDigits] - '0');
      ++exponentDigits;
    }
    if (exponentDigits - 1 >= 4) return false;
    if (sign == '-') exponent = -exponent;
    numberEnd = s + exponentStart + exponentDigits;
  }
  end = numberEnd;

  if (point == 0 && !exponentPart && numberEnd - text <= 18) {
    // Integer text of at most 18 characters: one rounding.
    const int64_t magnitude = static_cast<int64_t>(digits);
    value = static_cast<float>(negative ? -magnitude : magnitude);
    return true;
  }
  double unsignedValue = 0.0;
  if (digits != 0 &&
      !DecimalToDoubleQuickly(digits, exponent - static_cast<int>(fractionDigits), unsignedValue)) {
    return false;
  }
  // The sign goes on last: rounding to nearest is symmetric.
  value = static_cast<float>(negative ? -unsignedValue : unsignedValue);
  return true;
#endif
}
