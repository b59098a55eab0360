// Text to numbers. Every conversion is correctly rounded: decimal text goes
// to the nearest double (exactly, by one rounding), a single field then to
// the nearest binary32; integer text is rounded once.
#include "textio/number_parse.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "textio/number_parse_internal.h"

namespace {

// Powers of ten that are exact doubles.
constexpr double kExactPowerOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr uint64_t kExactIntegerLimit = uint64_t{1} << 53;

// Exponent digits beyond this magnitude change nothing: the value is already
// infinite or zero. Keeps the exponent arithmetic far from overflow.
constexpr int64_t kExponentCap = int64_t{1} << 40;

bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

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
// a "D"/"d" exponent letter is replaced in a copy. sciExponent is the
// decimal exponent of the leading significant digit; it tells overflow from
// underflow when the value is out of the double range.
double ConvertMatchSlowly(const char* mantissa, const char* mantissaEnd, const char* matchEnd,
                          int64_t sciExponent) {
  double value = 0.0;
  std::from_chars_result result;
  if (mantissaEnd == matchEnd || mantissaEnd[0] == 'E' || mantissaEnd[0] == 'e') {
    result = std::from_chars(mantissa, matchEnd, value);
  } else {
    std::string copy(mantissa, matchEnd);
    copy[static_cast<size_t>(mantissaEnd - mantissa)] = 'e';
    result = std::from_chars(copy.data(), copy.data() + copy.size(), value);
  }
  if (result.ec == std::errc::result_out_of_range) {
    // The value is unmodified in this case; the correctly rounded result
    // is an infinity above the range and zero below it.
    value = sciExponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return value;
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

  while (p < end && (*p == ' ' || *p == '\t')) ++p;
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
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* mantissa = p;
  const char* integerEnd = p;
  while (integerEnd < end && IsDigit(*integerEnd)) ++integerEnd;
  const char* fraction = integerEnd;
  const char* fractionEnd = integerEnd;
  if (integerEnd < end && *integerEnd == '.') {
    fraction = integerEnd + 1;
    fractionEnd = fraction;
    while (fractionEnd < end && IsDigit(*fractionEnd)) ++fractionEnd;
  }
  if (integerEnd == mantissa && fractionEnd == fraction) return 0.0;  // no digit: no number
  const char* mantissaEnd = fractionEnd;

  // The exponent belongs to the number only with at least one digit.
  const char* matchEnd = mantissaEnd;
  int64_t exponent = 0;
  if (mantissaEnd < end && IsExponentLetter(*mantissaEnd)) {
    const char* q = mantissaEnd + 1;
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
      matchEnd = q;
    }
  }

  // The significant digits, and the decimal exponent of the first of them.
  const char* first = mantissa;
  while (first < integerEnd && *first == '0') ++first;
  int64_t sciExponent;
  if (first < integerEnd) {
    sciExponent = (integerEnd - first) - 1 + exponent;
  } else {
    first = fraction;
    while (first < fractionEnd && *first == '0') ++first;
    if (first == fractionEnd) return negative ? -0.0 : 0.0;
    sciExponent = -(first - fraction) - 1 + exponent;
  }

  uint64_t digits = 0;
  int count = 0;
  bool tooMany = false;
  for (const char* s = first; s < fractionEnd; ++s) {
    if (s == integerEnd) continue;  // the point
    if (count == 19) {
      tooMany = true;
      break;
    }
    digits = digits * 10 + static_cast<unsigned>(*s - '0');
    ++count;
  }

  double value;
  const int64_t scale = sciExponent - (count - 1);  // value = digits * 10^scale
  if (!tooMany && digits <= kExactIntegerLimit && scale >= -22 && scale <= 22 + 15) {
    // Exact operands and one correctly rounded operation.
    if (scale < 0) {
      value = static_cast<double>(digits) / kExactPowerOfTen[-scale];
    } else if (scale <= 22) {
      value = static_cast<double>(digits) * kExactPowerOfTen[scale];
    } else {
      uint64_t widened = digits;
      for (int64_t i = 22; i < scale && widened <= kExactIntegerLimit; ++i) widened *= 10;
      if (widened <= kExactIntegerLimit) {
        value = static_cast<double>(widened) * kExactPowerOfTen[22];
      } else {
        value = ConvertMatchSlowly(mantissa, mantissaEnd, matchEnd, sciExponent);
      }
    }
  } else {
    value = ConvertMatchSlowly(mantissa, mantissaEnd, matchEnd, sciExponent);
  }
  return negative ? -value : value;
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
