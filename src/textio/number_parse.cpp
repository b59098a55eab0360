// Text to numbers. Every conversion is correctly rounded: decimal text goes
// to the nearest double (exactly, by one rounding), a single field then to
// the nearest binary32; integer text is rounded once.
#include "textio/number_parse.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include "textio/number_parse_internal.h"

constexpr double kExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

namespace {

constexpr PrintedScale PrintedScaleFor(int exponent) {
  const int scale = exponent - 7;
  if (scale < -22 || scale > 22) return {0, 0};
  if (scale < 0) return {kExactPowersOfTen[-scale], -1};
  return {kExactPowersOfTen[scale], 1};
}

constexpr PrintedScaleTable MakePrintedScaleTable() {
  PrintedScaleTable table{};
  for (int e = 0; e < 100; ++e) {
    table.entries[e] = PrintedScaleFor(e);
    table.entries[128 + e] = PrintedScaleFor(-e);
  }
  return table;
}

}  // namespace

constexpr PrintedScaleTable kPrintedScales = MakePrintedScaleTable();

namespace {

constexpr uint64_t kPowerOfTenInteger[16] = {1,
                                             10,
                                             100,
                                             1000,
                                             10000,
                                             100000,
                                             1000000,
                                             10000000,
                                             100000000,
                                             1000000000,
                                             10000000000,
                                             100000000000,
                                             1000000000000,
                                             10000000000000,
                                             100000000000000,
                                             1000000000000000};

constexpr uint64_t kExactIntegerLimit = uint64_t{1} << 53;

// Exponent digits beyond this magnitude change nothing: the value is already
// infinite or zero. Keeps the exponent arithmetic far from overflow.
constexpr int64_t kExponentCap = int64_t{1} << 40;

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// White space as C's "C" locale has it: blank, tab, LF, VT, FF, CR. Within
// a field only VT and FF reach a conversion; the reader splits at the rest.
bool IsWhiteSpace(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') < 5; }

bool IsExponentLetter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// Value of c as a digit of any base up to 16, or 16 when it is none.
unsigned BasedDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return 16;
}

// The exact decimal match [mantissa, matchEnd) (no sign) by the library's
// correctly rounded conversion. from_chars reads only "e"/"E" exponents, so
// a "D"/"d" exponent letter is replaced in a copy. Out of the double range,
// the decimal exponent of the leading significant digit tells an overflow
// (infinity) from an underflow (zero).
double ConvertMatchSlowly(const char* mantissa, const char* integerEnd, const char* fraction,
                          const char* mantissaEnd, const char* matchEnd, int64_t exponent) {
  double value = 0.0;
  std::from_chars_result result;
  if (mantissaEnd == matchEnd || mantissaEnd[0] == 'E' || mantissaEnd[0] == 'e') {
    result = std::from_chars(mantissa, matchEnd, value);
  } else {
    std::string copy(mantissa, matchEnd);
    copy[static_cast<size_t>(mantissaEnd - mantissa)] = 'e';
    result = std::from_chars(copy.data(), copy.data() + copy.size(), value);
  }
  if (result.ec != std::errc::result_out_of_range) return value;
  // The value is left unmodified in this case. Zero is never out of range,
  // so a significant digit exists.
  const char* first = mantissa;
  while (first < integerEnd && *first == '0') ++first;
  int64_t leadingExponent;
  if (first < integerEnd) {
    leadingExponent = (integerEnd - first) - 1 + exponent;
  } else {
    first = fraction;
    while (first < mantissaEnd && *first == '0') ++first;
    leadingExponent = -(first - fraction) - 1 + exponent;
  }
  return leadingExponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
}

// Rounds to an integral value, halves to the even neighbour, independent of
// the rounding mode.
double RoundHalfToEven(double value) {
  if (!(std::fabs(value) < 4503599627370496.0)) return value;  // integral, or NaN
  double lower = std::floor(value);
  double fraction = value - lower;  // exact below 2^52
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(lower, 2.0) != 0.0)) lower += 1.0;
  return lower;
}

}  // namespace

uint64_t TextToInteger(const char* text, size_t length, int bits) {
  const uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  const char* p = text;
  const char* end = text + length;
  while (p < end && *p == ' ') ++p;
  if (p == end) return 0;

  if (*p == '&' && end - p >= 2) {
    ++p;
    unsigned shift = 3;  // any other letter: octal digits from that very character
    if (*p == 'H' || *p == 'h') {
      shift = 4;
      ++p;
    } else if (*p == 'B' || *p == 'b') {
      shift = 1;
      ++p;
    } else if (*p == 'O' || *p == 'o') {
      ++p;
    }
    const unsigned radix = 1u << shift;
    uint64_t value = 0;
    for (; p < end; ++p) {
      unsigned digit = BasedDigitValue(*p);
      if (digit >= radix) break;
      value = (value << shift) | digit;  // wraps modulo 2^64
    }
    return value & mask;
  }

  while (p < end && IsWhiteSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  uint64_t magnitude = 0;
  bool saturated = false;
  for (; p < end && IsDigit(*p); ++p) {
    unsigned digit = static_cast<unsigned>(*p - '0');
    if (saturated || magnitude > (mask - digit) / 10) {
      saturated = true;
    } else {
      magnitude = magnitude * 10 + digit;
    }
  }
  if (saturated) return mask;
  return (negative ? uint64_t{0} - magnitude : magnitude) & mask;
}

double DecimalTextToDouble(const char* text, size_t length) {
  const char* p = text;
  const char* end = text + length;
  while (p < end && IsWhiteSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  // One pass over the mantissa; `digits` is exact while at most 19 digits
  // (leading zeros included) have gone into it.
  const char* mantissa = p;
  uint64_t digits = 0;
  for (; p < end && IsDigit(*p); ++p) digits = digits * 10 + static_cast<unsigned>(*p - '0');
  const char* integerEnd = p;
  const char* fraction = p;
  if (p < end && *p == '.') {
    fraction = ++p;
    for (; p < end && IsDigit(*p); ++p) digits = digits * 10 + static_cast<unsigned>(*p - '0');
  }
  const char* mantissaEnd = p;
  const int64_t fractionDigits = mantissaEnd - fraction;
  const int64_t mantissaDigits = (integerEnd - mantissa) + fractionDigits;
  if (mantissaDigits == 0) return 0.0;  // no digit: no number

  // The exponent belongs to the number only with at least one digit.
  int64_t exponent = 0;
  if (p < end && IsExponentLetter(*p)) {
    const char* q = p + 1;
    bool exponentNegative = false;
    if (q < end && (*q == '+' || *q == '-')) {
      exponentNegative = *q == '-';
      ++q;
    }
    if (q < end && IsDigit(*q)) {
      for (; q < end && IsDigit(*q); ++q) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (*q - '0');
      }
      if (exponentNegative) exponent = -exponent;
      p = q;
    }
  }
  const char* matchEnd = p;

  double value;
  const int64_t scale = exponent - fractionDigits;  // value = digits * 10^scale
  if (mantissaDigits <= 19 && digits <= kExactIntegerLimit && scale >= -22 && scale <= 22) {
    // Exact operands and one correctly rounded operation.
    value = scale < 0 ? static_cast<double>(digits) / kExactPowersOfTen[-scale]
                      : static_cast<double>(digits) * kExactPowersOfTen[scale];
  } else if (mantissaDigits <= 19 && digits == 0) {
    value = 0.0;
  } else if (mantissaDigits <= 19 && scale > 22 && scale <= 22 + 15 &&
             digits <= kExactIntegerLimit / kPowerOfTenInteger[scale - 22]) {
    value = static_cast<double>(digits * kPowerOfTenInteger[scale - 22]) * kExactPowersOfTen[22];
  } else {
    value = ConvertMatchSlowly(mantissa, integerEnd, fraction, mantissaEnd, matchEnd, exponent);
  }
  return negative ? -value : value;
}

namespace {

constexpr uint64_t kEachByte = 0x0101010101010101;

uint64_t LoadEightBytes(const unsigned char* p) {
  uint64_t chunk;
  std::memcpy(&chunk, p, sizeof chunk);
  return chunk;
}

// The number of decimal digits at the start of the eight bytes (the first
// byte in the lowest bits). A carry or borrow out of a non-digit byte only
// disturbs the bytes after it.
unsigned LeadingDigitCount(uint64_t chunk) {
  const uint64_t offset = chunk ^ (kEachByte * '0');  // digits become 0..9
  const uint64_t nonDigit = (offset | (offset + kEachByte * 6)) & (kEachByte * 0xF0);
  return nonDigit == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(nonDigit)) >> 3;
}

// The value of the first count (1 to 8) bytes, all digits, most significant
// first: pairs, then quadruples, then all eight combined.
uint64_t LeadingDigitsValue(uint64_t chunk, unsigned count) {
  uint64_t v = (chunk - kEachByte * '0') << (8 * (8 - count));
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFF;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFF;
}

}  // namespace

bool PlainNumberToSingle(const unsigned char* text, const unsigned char*& end, float& value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const unsigned char* s = text;
  const bool negative = *s == '-';
  s += (*s == '-') | (*s == '+');
  const uint64_t integerChunk = LoadEightBytes(s);
  const unsigned integerDigits = LeadingDigitCount(integerChunk);
  if (integerDigits == 8) return false;
  uint64_t digits = integerDigits != 0 ? LeadingDigitsValue(integerChunk, integerDigits) : 0;
  const unsigned char* t = s + integerDigits;
  unsigned fractionDigits = 0;
  const bool point = *t == '.';
  if (point) {
    const uint64_t fractionChunk = LoadEightBytes(t + 1);
    fractionDigits = LeadingDigitCount(fractionChunk);
    if (fractionDigits == 8) return false;
    if (fractionDigits != 0) {
      digits = digits * kPowerOfTenInteger[fractionDigits] + LeadingDigitsValue(fractionChunk, fractionDigits);
    }
    t += 1 + fractionDigits;
  }
  if (integerDigits + fractionDigits == 0) return false;

  int exponent = 0;
  bool exponentPart = false;
  const unsigned char letter = *t | 0x20;
  if (letter == 'e' || letter == 'd') {
    const unsigned char* q = t + 1;
    const bool exponentNegative = *q == '-';
    q += (*q == '-') | (*q == '+');
    const uint64_t exponentChunk = LoadEightBytes(q);
    const unsigned exponentDigits = LeadingDigitCount(exponentChunk);
    if (exponentDigits == 0 || exponentDigits > 3) return false;
    const int sign = -static_cast<int>(exponentNegative);  // 0 or -1, without a branch
    exponent = (static_cast<int>(LeadingDigitsValue(exponentChunk, exponentDigits)) ^ sign) - sign;
    t = q + exponentDigits;
    exponentPart = true;
  }
  end = t;

  if (!point && !exponentPart) {
    // Integer text of at most 8 characters: one rounding (exact here).
    const int64_t sign = -static_cast<int64_t>(negative);
    value = static_cast<float>((static_cast<int64_t>(digits) ^ sign) - sign);
    return true;
  }
  // At most 14 digits: below 2^53, so the digits are exact as a double.
  const int scale = exponent - static_cast<int>(fractionDigits);
  if (scale < -22 || scale > 22) return false;
  const double exact = static_cast<double>(static_cast<int64_t>(digits));
  const double magnitude = scale < 0 ? exact / kExactPowersOfTen[-scale] : exact * kExactPowersOfTen[scale];
  // The sign bit is set without a branch: random signs would mispredict.
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  bits |= static_cast<uint64_t>(negative) << 63;
  double signedValue;
  std::memcpy(&signedValue, &bits, sizeof signedValue);
  value = static_cast<float>(signedValue);
  return true;
#else
  (void)text;
  (void)end;
  (void)value;
  return false;
#endif
}

float FieldTextToSingle(const char* text, size_t length, bool realMark) {
  if (!realMark && (length <= 18 || text[0] == '&')) {
    return static_cast<float>(static_cast<int64_t>(TextToInteger(text, length, 64)));
  }
  return static_cast<float>(DecimalTextToDouble(text, length));
}

int32_t FieldToInt32(const Field& field) {
  const size_t length = static_cast<size_t>(field.length);
  if (field.realMark) {
    double rounded = RoundHalfToEven(TextToDouble(field.text, length));
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) return INT32_MIN;
    return static_cast<int32_t>(rounded);
  }
  return static_cast<int32_t>(static_cast<uint32_t>(TextToInteger(field.text, length, 32)));
}

float FieldToSingle(const Field& field) {
  return FieldTextToSingle(field.text, static_cast<size_t>(field.length), field.realMark);
}

double TextToDouble(const char* text, size_t length) {
  const char* p = text;
  const char* end = text + length;
  while (p < end && *p == ' ') ++p;
  if (p == end) return 0.0;
  const size_t rest = static_cast<size_t>(end - p);
  if (*p == '&' && rest >= 2) return static_cast<double>(static_cast<int64_t>(TextToInteger(p, rest, 64)));
  return DecimalTextToDouble(p, rest);
}
