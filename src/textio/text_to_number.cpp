// Text to numbers. Every conversion is correctly rounded: decimal text goes
// to the nearest double (exactly, by one rounding), a single field then to
// the nearest binary32; integer text is rounded once.
#include "textio/text_to_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "common/uint128.h"
#include "textio/text_to_number_internal.h"

constexpr double kExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

namespace {

constexpr PrintedScale SevenDigitScaleFor(int exponent) {
  const int scale = exponent - 7;
  if (scale < -22 || scale > 22) return {0, 0};
  if (scale < 0) return {kExactPowersOfTen[-scale], -1};
  return {kExactPowersOfTen[scale], 1};
}

constexpr SevenDigitScaleTable MakeSevenDigitScaleTable() {
  SevenDigitScaleTable table{};
  for (int e = 0; e < 100; ++e) {
    table.entries[e] = SevenDigitScaleFor(e);
    table.entries[128 + e] = SevenDigitScaleFor(-e);
  }
  return table;
}

constexpr PrintedScaleTable MakePrintedScaleTable() {
  PrintedScaleTable table{};
  for (int k = -22; k <= 22; ++k) {
    table.entries[k + 22] = k < 0 ? PrintedScale{kExactPowersOfTen[-k], -1} : PrintedScale{kExactPowersOfTen[k], 1};
  }
  return table;
}

}  // namespace

constexpr PrintedScaleTable kPrintedScales = MakePrintedScaleTable();
constexpr SevenDigitScaleTable kSevenDigitScales = MakeSevenDigitScaleTable();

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

// 128-bit powers of five for the conversion of a decimal w * 10^q (w of up
// to 19 digits) by one wide product. Entry q holds 5^q as T * 2^shift with
// T in [2^127, 2^128): the leading 128 bits of 5^q, or of 1/5^-q, cut
// off below. T is exact for q from 0 to kLastExactPowerOfFive.
constexpr int kSmallestPowerOfFive = -342;  // below: w * 10^q < 10^-323, zero or subnormal
constexpr int kLargestPowerOfFive = 308;    // above: beyond the double range
constexpr int kLastExactPowerOfFive = 55;   // 5^55 < 2^128 < 5^56

struct PowerOfFive {
  uint64_t high;
  uint64_t low;
};

struct PowerOfFiveTable {
  PowerOfFive entries[kLargestPowerOfFive - kSmallestPowerOfFive + 1];
  int16_t shift[kLargestPowerOfFive - kSmallestPowerOfFive + 1];
};

// An unsigned integer of up to 1056 bits for building the table at compile
// time: 32-bit limbs, the least significant first.
struct WideInteger {
  uint32_t limb[33] = {};
  int size = 0;  // limbs in use; the top one is not zero
};

constexpr void MultiplyByFive(WideInteger& v) {
  uint64_t carry = 0;
  for (int i = 0; i < v.size; ++i) {
    const uint64_t product = uint64_t{v.limb[i]} * 5 + carry;
    v.limb[i] = static_cast<uint32_t>(product);
    carry = product >> 32;
  }
  if (carry != 0) v.limb[v.size++] = static_cast<uint32_t>(carry);
}

// v = floor(v / 5).
constexpr void DivideByFive(WideInteger& v) {
  uint64_t remainder = 0;
  for (int i = v.size - 1; i >= 0; --i) {
    const uint64_t part = (remainder << 32) | v.limb[i];
    v.limb[i] = static_cast<uint32_t>(part / 5);
    remainder = part % 5;
  }
  while (v.size > 0 && v.limb[v.size - 1] == 0) --v.size;
}

constexpr int BitLength(const WideInteger& v) {
  if (v.size == 0) return 0;
  int bits = 32 * (v.size - 1);
  for (uint32_t top = v.limb[v.size - 1]; top != 0; top >>= 1) ++bits;
  return bits;
}

// Bits position to position + 63 of v; bits below 0 read as zeros.
constexpr uint64_t BitsAt(const WideInteger& v, int position) {
  uint64_t bits = 0;
  for (int i = 63; i >= 0; --i) {
    const int at = position + i;
    const bool set = at >= 0 && at / 32 < v.size && ((v.limb[at / 32] >> (at % 32)) & 1) != 0;
    bits = (bits << 1) | (set ? 1 : 0);
  }
  return bits;
}

// Entry q: v = 5^q * 2^k for an integer v and some k, cut to its leading
// 128 bits.
constexpr void SetPowerOfFive(PowerOfFiveTable& table, int q, const WideInteger& v, int k) {
  const int length = BitLength(v);
  const int index = q - kSmallestPowerOfFive;
  table.entries[index] = {BitsAt(v, length - 64), BitsAt(v, length - 128)};
  table.shift[index] = static_cast<int16_t>(length - 128 - k);
}

constexpr PowerOfFiveTable MakePowerOfFiveTable() {
  PowerOfFiveTable table{};
  WideInteger power;  // 5^n
  power.limb[0] = 1;
  power.size = 1;
  for (int n = 0; n <= kLargestPowerOfFive; ++n) {
    SetPowerOfFive(table, n, power, 0);
    MultiplyByFive(power);
  }
  // floor(2^1024 / 5^n), by dividing by five again and again (the floor of
  // a floor is the floor of the whole quotient); its leading 128 bits are
  // floor(2^m / 5^n) for the m that gives 128 bits. 2^1024 / 5^342 still
  // has more than 128 bits.
  constexpr int kReciprocalBits = 1024;
  WideInteger reciprocal;
  reciprocal.limb[kReciprocalBits / 32] = 1;
  reciprocal.size = kReciprocalBits / 32 + 1;
  for (int n = 1; n <= -kSmallestPowerOfFive; ++n) {
    DivideByFive(reciprocal);
    SetPowerOfFive(table, -n, reciprocal, kReciprocalBits);
  }
  return table;
}

constexpr PowerOfFiveTable kPowersOfFive = MakePowerOfFiveTable();

static_assert(kPowersOfFive.entries[0 - kSmallestPowerOfFive].high == uint64_t{1} << 63 &&
                  kPowersOfFive.entries[0 - kSmallestPowerOfFive].low == 0,
              "5^0");
static_assert(kPowersOfFive.entries[1 - kSmallestPowerOfFive].high == uint64_t{5} << 61, "5^1");
static_assert(kPowersOfFive.shift[kLastExactPowerOfFive - kSmallestPowerOfFive] <= 0 &&
                  kPowersOfFive.shift[kLastExactPowerOfFive + 1 - kSmallestPowerOfFive] > 0,
              "the exact entries");

// w * 10^q to the nearest double, halves to even, for w of up to 19 digits
// (not zero) and any q, through the powers of five: w * 10^q = w * 5^q *
// 2^q = w * T * 2^(q + shift). The 192-bit product w * T falls short of the
// exact w * 5^q * 2^-shift by less than w (nothing when T is exact), which
// decides the rounding unless the bits below the rounding bit are all ones.
// False then, and for results out of the normal double range: the slow
// exact conversion decides those.
bool ScaledDecimalToDouble(uint64_t w, int64_t q, double& value) {
  if (q < kSmallestPowerOfFive || q > kLargestPowerOfFive) return false;
  const int index = static_cast<int>(q) - kSmallestPowerOfFive;
  const PowerOfFive power = kPowersOfFive.entries[index];
  const int leadingZeros = __builtin_clzll(w);
  const uint64_t normalized = w << leadingZeros;

  // The product in three 64-bit words p2 p1 p0.
  const Uint128 upper = static_cast<Uint128>(normalized) * power.high;
  const Uint128 lower = static_cast<Uint128>(normalized) * power.low;
  const Uint128 middle = static_cast<Uint128>(static_cast<uint64_t>(upper)) + (lower >> 64);
  const uint64_t p1 = static_cast<uint64_t>(middle);
  const uint64_t p2 = static_cast<uint64_t>(upper >> 64) + static_cast<uint64_t>(middle >> 64);
  const uint64_t p0 = static_cast<uint64_t>(lower);

  // The product lies in [2^190, 2^192): 53 significant bits from p2's bit
  // 62 or 63, then the rounding bit, then the rest.
  const int topBit = static_cast<int>(p2 >> 63);
  const int cut = 10 + topBit;
  uint64_t significand = p2 >> cut;
  const bool roundingBit = ((p2 >> (cut - 1)) & 1) != 0;
  const uint64_t restMask = (uint64_t{1} << (cut - 1)) - 1;
  const uint64_t restHigh = p2 & restMask;
  const bool exact = q >= 0 && q <= kLastExactPowerOfFive;
  if (roundingBit) {
    // Above the halfway point, or on it when the product is exact.
    const bool halfway = exact && restHigh == 0 && p1 == 0 && p0 == 0;
    significand += halfway ? (significand & 1) : 1;
  } else if (!exact && restHigh == restMask && p1 == ~uint64_t{0}) {
    return false;  // the missing part may carry into the rounding bit
  }
  // w * 10^q = (w << leadingZeros) * T * 2^(q + shift - leadingZeros): the
  // exponent of its leading bit, one more when the rounding carried out.
  int64_t binaryExponent = 190 + topBit + q + kPowersOfFive.shift[index] - leadingZeros;
  if (significand == uint64_t{1} << 53) {
    significand >>= 1;
    ++binaryExponent;
  }
  if (binaryExponent < -1022 || binaryExponent > 1023) return false;
  const uint64_t bits = (static_cast<uint64_t>(binaryExponent + 1023) << 52) | (significand & ((uint64_t{1} << 52) - 1));
  std::memcpy(&value, &bits, sizeof value);
  return true;
}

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

// std::from_chars for a double where the library has it; elsewhere never
// called (ConvertMatchSlowly takes strtod).
std::from_chars_result FromChars([[maybe_unused]] const char* first, const char* last,
                                 [[maybe_unused]] double& value) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  return std::from_chars(first, last, value);
#else
  return {last, std::errc()};
#endif
}

// The exact decimal match [mantissa, matchEnd) (no sign) by the library's
// correctly rounded conversion. from_chars reads only "e"/"E" exponents, so
// a "D"/"d" exponent letter is replaced in a copy. Out of the double range,
// the decimal exponent of the leading significant digit tells an overflow
// (infinity) from an underflow (zero). A C++ library without from_chars for
// floating types (LLVM's before 17, which the web build has) converts a
// terminated copy with strtod, correctly rounded there too (the "C" locale:
// the program never sets another), overflow and underflow included.
double ConvertMatchSlowly(const char* mantissa, const char* integerEnd, const char* fraction,
                          const char* mantissaEnd, const char* matchEnd, int64_t exponent) {
  double value = 0.0;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  constexpr bool kTerminatedCopy = false;
#else
  constexpr bool kTerminatedCopy = true;
#endif
  std::from_chars_result result{matchEnd, std::errc()};
  if (!kTerminatedCopy && (mantissaEnd == matchEnd || mantissaEnd[0] == 'E' || mantissaEnd[0] == 'e')) {
    result = FromChars(mantissa, matchEnd, value);
  } else {
    // A field's text fits the array; longer texts (only through
    // TextToDouble) take memory of their own, and read as NaN were there none.
    const size_t length = static_cast<size_t>(matchEnd - mantissa);
    char local[128];
    std::unique_ptr<char[]> own;
    char* copy = local;
    if (length + 1 > sizeof local) {
      own.reset(new (std::nothrow) char[length + 1]);
      if (!own) return std::numeric_limits<double>::quiet_NaN();
      copy = own.get();
    }
    std::memcpy(copy, mantissa, length);
    copy[length] = '\0';
    if (mantissaEnd != matchEnd) copy[static_cast<size_t>(mantissaEnd - mantissa)] = 'e';
    if (kTerminatedCopy) return std::strtod(copy, nullptr);
    result = FromChars(copy, copy + length, value);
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

bool DecimalToDoubleWidely(uint64_t w, int64_t q, double& value) {
  if (q > 22 && q <= 22 + 15 && w <= kExactIntegerLimit / kPowerOfTenInteger[q - 22]) {
    value = static_cast<double>(static_cast<int64_t>(w * kPowerOfTenInteger[q - 22])) * kExactPowersOfTen[22];
    return true;
  }
  return ScaledDecimalToDouble(w, q, value);
}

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
  // One pass over the mantissa: its value is digits * 10^scale, plus less
  // than 10^scale when a digit beyond the first 19 significant ones (leading
  // zeros are not) is not zero.
  const char* mantissa = p;
  uint64_t digits = 0;
  int significant = 0;
  int64_t scale = 0;
  bool dropped = false;
  for (; p < end && IsDigit(*p); ++p) {
    const unsigned digit = static_cast<unsigned>(*p - '0');
    if (significant == 19) {
      ++scale;
      dropped |= digit != 0;
    } else if (digits != 0 || digit != 0) {
      digits = digits * 10 + digit;
      ++significant;
    }
  }
  const char* integerEnd = p;
  const char* fraction = p;
  if (p < end && *p == '.') {
    fraction = ++p;
    for (; p < end && IsDigit(*p); ++p) {
      const unsigned digit = static_cast<unsigned>(*p - '0');
      if (significant == 19) {
        dropped |= digit != 0;
        continue;
      }
      --scale;
      if (digits != 0 || digit != 0) {
        digits = digits * 10 + digit;
        ++significant;
      }
    }
  }
  const char* mantissaEnd = p;
  if ((integerEnd - mantissa) + (mantissaEnd - fraction) == 0) return 0.0;  // no digit: no number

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

  // Cut after 19 digits, the value lies between digits and digits + 1 (times
  // the power of ten): where both round alike, so does the value.
  double value = 0.0;
  double above;
  if (digits == 0) {
    value = 0.0;
  } else if (!DecimalToDoubleQuickly(digits, scale + exponent, value) ||
             (dropped && !(DecimalToDoubleQuickly(digits + 1, scale + exponent, above) && above == value))) {
    value = ConvertMatchSlowly(mantissa, integerEnd, fraction, mantissaEnd, matchEnd, exponent);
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
