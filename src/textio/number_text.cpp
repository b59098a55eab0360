// The integer text and the real text.
//
// The real text needs D = the magnitude rounded to seven significant digits,
// halves away from zero. With q = X - 6 for the decimal exponent X, that is
// floor(v / 10^q + 1/2) = (T + 1) / 2 with T = floor(2v / 10^q), so the only
// thing to get exactly right is one floor of an exact rational number, and
// ties need no special case. For v = m * 2^e:
//   q <= 0: 2v / 10^q = m * 5^-q * 2^(e + 1 - q), an integer product and a
//           shift, exact by construction (5^51 fits in 128 bits);
//   q > 0:  2v / 10^q = (m * 2^(e + 1 - q)) / 5^q, estimated in double
//           precision and then corrected by exact 128-bit comparisons.
#include "textio/number_text.h"

#include <cstring>

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the digit packing below assumes a little-endian target"
#endif

namespace {

using Uint128 = unsigned __int128;

constexpr int kMaxPow5 = 51;  // 6 - X for the smallest subnormal, X = -45

struct Pow5Table {
  Uint128 value[kMaxPow5 + 1];
};

constexpr Pow5Table MakePow5Table() {
  Pow5Table table{};
  Uint128 power = 1;
  for (int i = 0; i <= kMaxPow5; ++i) {
    table.value[i] = power;
    power *= 5;
  }
  return table;
}

constexpr Pow5Table kPow5 = MakePow5Table();

// 10^-q to double precision, for the first estimate of the q > 0 case only.
constexpr double kNegativePow10[33] = {
    1e0,   1e-1,  1e-2,  1e-3,  1e-4,  1e-5,  1e-6,  1e-7,  1e-8,  1e-9,  1e-10,
    1e-11, 1e-12, 1e-13, 1e-14, 1e-15, 1e-16, 1e-17, 1e-18, 1e-19, 1e-20, 1e-21,
    1e-22, 1e-23, 1e-24, 1e-25, 1e-26, 1e-27, 1e-28, 1e-29, 1e-30, 1e-31, 1e-32};

// Two ASCII digits per entry, the first digit in the low byte.
struct DigitPairTable {
  uint16_t pair[100];
};

constexpr DigitPairTable MakeDigitPairTable() {
  DigitPairTable table{};
  for (int i = 0; i < 100; ++i) {
    table.pair[i] = static_cast<uint16_t>(('0' + i / 10) | (('0' + i % 10) << 8));
  }
  return table;
}

constexpr DigitPairTable kDigitPairs = MakeDigitPairTable();

inline void Store64(char* out, uint64_t bytes) { std::memcpy(out, &bytes, 8); }

// floor(2 * m * 2^e / 10^q) for a magnitude m * 2^e whose decimal exponent is
// q + 6 or q + 7; the result lies in [2 * 10^6, 2 * 10^8).
inline uint64_t TwiceScaled(float magnitude, uint32_t m, int e, int q) {
  if (q <= 0) {
    const Uint128 power = kPow5.value[-q];
    const uint64_t powerLow = static_cast<uint64_t>(power);
    const uint64_t powerHigh = static_cast<uint64_t>(power >> 64);
    const int shift = e + 1 - q;  // result = floor(m * 5^-q * 2^shift)
    const Uint128 low = Uint128{m} * powerLow;
    if (powerHigh == 0) {
      // -q <= 27: the product m * 5^-q < 2^87. shift is at most 2 here.
      return static_cast<uint64_t>(shift >= 0 ? low << shift : low >> -shift);
    }
    // -q >= 28: the product has up to 143 bits, high * 2^64 + (low mod 2^64).
    // The value is below 10^-20, so shift is below -60.
    const Uint128 high = Uint128{m} * powerHigh + (low >> 64);
    const int right = -shift;
    if (right >= 64) return static_cast<uint64_t>(high >> (right - 64));
    return static_cast<uint64_t>((high << (64 - right)) |
                                 (static_cast<uint64_t>(low) >> right));
  }
  // q > 0: the value is at least 10^7, so e + 1 - q >= 1 and the numerator
  // m * 2^(e + 1 - q) < 2^97 fits.
  const Uint128 numerator = Uint128{m} << (e + 1 - q);
  const Uint128 power = kPow5.value[q];
  uint64_t result = static_cast<uint64_t>(2.0 * static_cast<double>(magnitude) *
                                          kNegativePow10[q]);
  while (Uint128{result} * power > numerator) --result;
  while (Uint128{result + 1} * power <= numerator) ++result;
  return result;
}

}  // namespace

int FormatInt32(int32_t value, char* out) {
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = 0;
  out[length++] = value < 0 ? '-' : ' ';
  while (count > 0) out[length++] = digits[--count];
  return length;
}

int FormatSingle(float value, char* out) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  out[0] = (bits >> 31) != 0 ? '-' : ' ';
  const uint32_t biased = (bits >> 23) & 0xFF;
  uint32_t m = bits & 0x7FFFFF;
  if (biased == 0xFF) {
    std::memcpy(out + 1, m != 0 ? "nan" : "inf", 3);
    return 4;
  }
  int e;      // magnitude = m * 2^e
  int log2;   // floor(log2(magnitude))
  if (biased != 0) {
    m |= 0x800000;
    e = static_cast<int>(biased) - 150;
    log2 = static_cast<int>(biased) - 127;
  } else {
    if (m == 0) {
      out[1] = '0';
      return 2;
    }
    e = -149;
    log2 = -149 + 31 - __builtin_clz(m);
  }
  const float magnitude = value < 0 ? -value : value;

  // floor(log2 * log10(2)), never above the decimal exponent of the value
  // and at most one below it (the multiplier is a hair under log10(2) and
  // |log2| <= 149 keeps it exact; the shift is arithmetic).
  int exponent10 = (log2 * 78913) >> 18;
  uint64_t twice = TwiceScaled(magnitude, m, e, exponent10 - 6);
  if (twice >= 20000000) {
    twice /= 10;  // floor(floor(y) / 10) = floor(y / 10)
    ++exponent10;
  }
  uint32_t rounded = static_cast<uint32_t>((twice + 1) >> 1);
  if (rounded == 10000000) {
    rounded = 1000000;
    ++exponent10;
  }

  // The seven digits as bytes 0 to 6 of one word; byte 7 is zero.
  const uint32_t lead = rounded / 1000000;
  const uint32_t rest = rounded - lead * 1000000;
  const uint32_t middle = rest / 10000;
  const uint32_t last = rest - middle * 10000;
  const uint64_t digits = uint64_t{'0' + lead} | uint64_t{kDigitPairs.pair[middle]} << 8 |
                          uint64_t{kDigitPairs.pair[last / 100]} << 24 |
                          uint64_t{kDigitPairs.pair[last % 100]} << 40;
  // Significant digits: up to the last byte that is not '0' (lead is not).
  const uint64_t nonZero = digits ^ 0x0030303030303030u;
  const int significant = (63 - __builtin_clzll(nonZero)) / 8 + 1;

  if (exponent10 >= 0 && exponent10 <= 6) {
    // d1..d(X+1), the point, the remaining digits: eight bytes at out + 1.
    const int whole = exponent10 + 1;
    const uint64_t wholeMask = (uint64_t{1} << (8 * whole)) - 1;
    Store64(out + 1, (digits & wholeMask) | uint64_t{'.'} << (8 * whole) |
                         (digits & ~wholeMask) << 8);
    return significant > whole ? significant + 2 : whole + 1;
  }
  if (exponent10 < 0 && exponent10 >= -4) {
    std::memcpy(out + 1, "0.000", 5);
    Store64(out + 2 - exponent10, digits);  // ends at out[13] at most
    return 2 - exponent10 + significant;
  }
  Store64(out + 1, (digits & 0xFF) | uint64_t{'.'} << 8 | (digits & ~uint64_t{0xFF}) << 8);
  const int at = significant == 1 ? 2 : significant + 2;
  const uint32_t exponentMagnitude =
      static_cast<uint32_t>(exponent10 < 0 ? -exponent10 : exponent10);  // at most 45
  out[at] = 'e';
  out[at + 1] = exponent10 < 0 ? '-' : '+';
  out[at + 2] = '0';
  std::memcpy(out + at + 3, &kDigitPairs.pair[exponentMagnitude], 2);
  return at + 5;
}
