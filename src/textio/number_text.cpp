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
// Normal values from 10^-21 to 10^6, where typical data lie, take a shortcut
// through a table per binary exponent that holds X, 5^-q and the shift for
// the binade's lower and upper decimal exponent and the mantissa at which
// the upper one begins; the table is built at compile time by the same
// exact integer arithmetic.
#include "textio/number_text.h"

#include <cstring>

#include "common/uint128.h"

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "spectrum2iq builds for little-endian targets only (x86-64, AArch64, Windows x86-64): the digit packing below stores words as little-endian bytes"
#endif

namespace {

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

// "0.000" as the first five bytes of a word.
constexpr uint64_t kFractionPrefix = 0x303030'2E'30u;

// The digit values of 0..999, three bytes each, the first digit in the low
// byte.
struct ThreeDigitTable {
  uint32_t digits[1000];
};

constexpr ThreeDigitTable MakeThreeDigitTable() {
  ThreeDigitTable table{};
  for (uint32_t i = 0; i < 1000; ++i) table.digits[i] = i / 100 | (i / 10 % 10) << 8 | (i % 10) << 16;
  return table;
}

constexpr ThreeDigitTable kThreeDigits = MakeThreeDigitTable();

// The seven decimal digits of 10^6 <= n < 10^7 as byte values, d1 in byte 0,
// byte 7 zero.
inline uint64_t DigitValues(uint32_t n) {
  const uint32_t thousands = n / 1000;
  const uint32_t lead = thousands / 1000;
  return lead | uint64_t{kThreeDigits.digits[thousands - lead * 1000]} << 8 |
         uint64_t{kThreeDigits.digits[n - thousands * 1000]} << 32;
}

// floor(2 * m * 2^e / 10^q) for q <= 0.
constexpr uint64_t TwiceScaledDown(uint32_t m, int e, int q) {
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
  return static_cast<uint64_t>((high << (64 - right)) | (static_cast<uint64_t>(low) >> right));
}

// floor(2 * m * 2^e / 10^q) for a magnitude m * 2^e (float bit pattern
// `bits`) whose decimal exponent is q + 6 or q + 7; the result lies in
// [2 * 10^6, 2 * 10^8).
inline uint64_t TwiceScaled(uint32_t bits, uint32_t m, int e, int q) {
  if (q <= 0) return TwiceScaledDown(m, e, q);
  // q > 0: the value is at least 10^7, so e + 1 - q >= 1 and the numerator
  // m * 2^(e + 1 - q) < 2^97 fits.
  const Uint128 numerator = Uint128{m} << (e + 1 - q);
  const Uint128 power = kPow5.value[q];
  const uint32_t magnitudeBits = bits & 0x7FFFFFFF;
  float magnitude;
  std::memcpy(&magnitude, &magnitudeBits, sizeof magnitude);
  uint64_t result = static_cast<uint64_t>(2.0 * static_cast<double>(magnitude) *
                                          kNegativePow10[q]);
  while (Uint128{result} * power > numerator) --result;
  while (Uint128{result + 1} * power <= numerator) ++result;
  return result;
}

// floor(log2 * log10(2)): never above the decimal exponent of a value in
// [2^log2, 2^(log2 + 1)) and at most one below it (the multiplier is a hair
// under log10(2), which |log2| <= 149 keeps harmless; the shift is
// arithmetic).
constexpr int LowerExponent10(int log2) { return (log2 * 78913) >> 18; }

// For the normal binade of biased exponent b, mantissas m in [2^23, 2^24):
// values below `upper` have decimal exponent X = exponent10[0], the others
// exponent10[1], and then T = (m * factor[i]) >> shift[i]. factor 0: the
// binade takes the general path.
struct Binade {
  uint32_t upper;
  int8_t exponent10[2];
  uint8_t shift[2];
  uint64_t factor[2];
};

struct BinadeTable {
  Binade binade[256];
};

constexpr BinadeTable MakeBinadeTable() {
  BinadeTable table{};
  for (int b = 1; b <= 254; ++b) {
    const int e = b - 150;
    const int lower = LowerExponent10(b - 127);
    // Both exponents need q <= 0 and 5^-q in 64 bits (with the left shift).
    if (lower + 1 > 6 || lower < -21) continue;
    // The first mantissa whose value reaches 10^(lower + 1): T >= 2 * 10^7.
    uint32_t first = 0x800000;
    uint32_t last = 0x1000000;
    while (first < last) {
      const uint32_t middle = (first + last) / 2;
      if (TwiceScaledDown(middle, e, lower - 6) >= 20000000) {
        last = middle;
      } else {
        first = middle + 1;
      }
    }
    Binade candidate{first, {}, {}, {}};
    bool fits = true;
    for (int i = 0; i < 2; ++i) {
      const int q = lower + i - 6;
      const int shift = e + 1 - q;
      const Uint128 factor = kPow5.value[-q] << (shift > 0 ? shift : 0);
      fits = fits && (factor >> 64) == 0;
      candidate.exponent10[i] = static_cast<int8_t>(lower + i);
      candidate.factor[i] = static_cast<uint64_t>(factor);
      candidate.shift[i] = static_cast<uint8_t>(shift < 0 ? -shift : 0);
    }
    if (fits) table.binade[b] = candidate;
  }
  return table;
}

constexpr BinadeTable kBinades = MakeBinadeTable();

// The plain notation for decimal exponents X = -4 .. 6 (entry X + 4): the
// seven digit bytes are stored at out + 1 + prefix after "0.000", with the
// bytes below `below` kept in place, "." at `dot` and the rest one byte
// further on; length[t] is the whole text's length when the last nonzero
// digit is digit t + 1. For X < 0 the point goes past the digits, outside
// the text.
struct PlainLayout {
  uint64_t below;
  uint64_t dot;
  uint8_t prefix;
  uint8_t length[7];
};

struct PlainLayoutTable {
  PlainLayout layout[11];
};

constexpr PlainLayoutTable MakePlainLayoutTable() {
  PlainLayoutTable table{};
  for (int x = -4; x <= 6; ++x) {
    PlainLayout& layout = table.layout[x + 4];
    const int point = x >= 0 ? x + 1 : 7;  // digits before the point
    layout.below = (uint64_t{1} << (8 * point)) - 1;
    layout.dot = uint64_t{'.'} << (8 * point);
    layout.prefix = static_cast<uint8_t>(x >= 0 ? 0 : 1 - x);  // "0." and -X - 1 zeros
    for (int significant = 1; significant <= 7; ++significant) {
      const int body = x >= 0 ? (significant > point ? significant + 1 : point) : layout.prefix + significant;
      layout.length[significant - 1] = static_cast<uint8_t>(1 + body);
    }
  }
  return table;
}

constexpr PlainLayoutTable kPlainLayouts = MakePlainLayoutTable();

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

namespace {

// The real text; inlined into both FormatSingle and the run of value pairs.
[[gnu::always_inline]] inline int FormatSingleInline(float value, char* out) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  out[0] = (bits >> 31) != 0 ? '-' : ' ';
  const uint32_t biased = (bits >> 23) & 0xFF;
  uint32_t m = bits & 0x7FFFFF;
  int exponent10;
  uint64_t twice;  // floor(2v / 10^(X - 6)), in [2 * 10^6, 2 * 10^7)
  const Binade& binade = kBinades.binade[biased];
  if (binade.factor[0] != 0) {
    m |= 0x800000;
    const int i = m >= binade.upper;
    exponent10 = binade.exponent10[i];
    twice = static_cast<uint64_t>((Uint128{m} * binade.factor[i]) >> binade.shift[i]);
  } else {
    if (biased == 0xFF) {
      std::memcpy(out + 1, m != 0 ? "nan" : "inf", 3);
      return 4;
    }
    int e;     // magnitude = m * 2^e
    int log2;  // floor(log2(magnitude))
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
    exponent10 = LowerExponent10(log2);
    twice = TwiceScaled(bits, m, e, exponent10 - 6);
    if (twice >= 20000000) {
      twice /= 10;  // floor(floor(y) / 10) = floor(y / 10)
      ++exponent10;
    }
  }
  uint32_t rounded = static_cast<uint32_t>((twice + 1) >> 1);
  if (rounded == 10000000) {
    rounded = 1000000;
    ++exponent10;
  }

  const uint64_t values = DigitValues(rounded);
  const int last = (63 - __builtin_clzll(values)) >> 3;  // index of the last nonzero digit; d1 is not 0
  const uint64_t digits = values + 0x0030303030303030u;

  if (static_cast<unsigned>(exponent10 + 4) <= 10) {
    // Plain notation: X >= 0 puts the point after d(X+1); X < 0 writes
    // "0.", -X - 1 zeros and the digits. The layout table holds both, as the
    // sign of X in typical data would defeat a branch.
    const PlainLayout& layout = kPlainLayouts.layout[exponent10 + 4];
    Store64(out + 1, kFractionPrefix);
    Store64(out + 1 + layout.prefix,
            (digits & layout.below) | layout.dot | (digits & ~layout.below) << 8);  // ends at out[13] at most
    return layout.length[last];
  }
  const int significant = last + 1;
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

}  // namespace

int FormatSingle(float value, char* out) { return FormatSingleInline(value, out); }

size_t FormatSinglePairs(const float* elements, size_t pairCount, char* out) {
  char* const start = out;
  for (size_t k = 0; k < pairCount; ++k) {
    out += FormatSingleInline(elements[2 * k], out);
    *out++ = ' ';
    out += FormatSingleInline(elements[2 * k + 1], out);
  }
  return static_cast<size_t>(out - start);
}
