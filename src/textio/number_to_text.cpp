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
#include "textio/number_to_text_internal.h"

#include <cmath>
#include <cstring>

#include "common/uint128.h"
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "spectrum2iq builds for little-endian targets only (x86-64, AArch64, 32-bit ARM, RISC-V 64, Windows x86-64, WebAssembly): the digit packing below stores words as little-endian bytes"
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

// The text after the sign position for the decimal exponent X and the
// digit values of the seven rounded digits (d1 in byte 0, not 0; byte 7
// zero), at out + 1. Returns the whole text's length.
[[gnu::always_inline]] inline int LayOutDigits(char* out, int exponent10, uint64_t values) {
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
  return LayOutDigits(out, exponent10, DigitValues(rounded));
}

}  // namespace

int FormatSingle(float value, char* out) { return FormatSingleInline(value, out); }

size_t FormatSinglePairsPlain(const float* elements, size_t pairCount, char* out) {
  char* const start = out;
  for (size_t k = 0; k < pairCount; ++k) {
    out += FormatSingleInline(elements[2 * k], out);
    *out++ = ' ';
    out += FormatSingleInline(elements[2 * k + 1], out);
  }
  return static_cast<size_t>(out - start);
}

#if defined(__x86_64__)

namespace {

// The run of pairs with AVX2: the rounded digits and decimal exponents of
// four pairs at a time in vector lanes, each value then laid out by one
// byte shuffle. For 10^-6 <= |v| < 10^14 the floor of 2|v| / 10^q
// (q = X - 6, -12 <= q <= 7) is formed exactly in binary64:
//   q <= 0: 2|v| = m * 2^k with m < 2^24, and 10^-q is 5^-q * 2^-q with
//           5^12 < 2^28, so the product has at most 52 significant bits and
//           one multiplication gives it without rounding;
//   q > 0:  2|v| is an integer and 10^q exact, so the quotient is either an
//           integer, given exactly, or at least 10^-q >= 10^-7 away from one,
//           farther than its rounding (below 2^28, half an ulp is 2^-26):
//           the floor of the rounded quotient is the exact floor.
// Other values (zero, subnormal, very large or small, infinite, NaN) take
// the plain path. Lanes are 64 bits wide, one value each: the real parts of
// four pairs in one vector, the imaginary parts in another.

#define S2I_AVX2 __attribute__((target("avx2")))
#define S2I_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

struct LaneDigits {
  __m256i text;      // the sign character in byte 7, the digit characters in bytes 0 to 6
  __m256i exponent;  // X
  uint32_t zeros;    // bit 8k + i set: digit i + 1 of lane k is 0
  int plain;         // bit k set: lane k takes the plain path
};

// Entry i (0 to 3) of table in each lane: the lane's two 32-bit indices
// 2i and 2i + 1.
S2I_AVX2_INLINE __m256d PickEntry(__m256d table, __m256i i) {
  const __m256i twice = _mm256_add_epi64(i, i);
  const __m256i index = _mm256_or_si256(twice, _mm256_slli_epi64(_mm256_add_epi64(twice, _mm256_set1_epi64x(1)), 32));
  return _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(table), index));
}

// 10^k for k = 0 .. 15 as the product of 10^(k mod 4) and 10^(k - k mod 4),
// each picked from a register of four (exact: every factor and product up
// to 10^12 is a binary64 value; 13 to 15 are never used).
S2I_AVX2_INLINE __m256d PowerOfTen(__m256i k) {
  const __m256d low = _mm256_set_pd(1e3, 1e2, 1e1, 1e0);
  const __m256d high = _mm256_set_pd(1e12, 1e8, 1e4, 1e0);
  const __m256i three = _mm256_set1_epi64x(3);
  return _mm256_mul_pd(PickEntry(low, _mm256_and_si256(k, three)),
                       PickEntry(high, _mm256_and_si256(_mm256_srli_epi64(k, 2), three)));
}

// x / 10^q in each lane, q (32-bit lanes) from -12 to 7: a multiplication
// by 10^-q for q <= 0, a division by 10^q above.
S2I_AVX2_INLINE __m256d ScaleByPowerOfTen(__m256d x, __m128i q) {
  const __m256d power = PowerOfTen(_mm256_cvtepi32_epi64(_mm_abs_epi32(q)));
  const __m256d product = _mm256_mul_pd(x, power);
  const __m128i down = _mm_cmpgt_epi32(q, _mm_setzero_si128());
  // The division is slow: only where a lane needs it (large values).
  if (_mm_movemask_ps(_mm_castsi128_ps(down)) == 0) return product;
  return _mm256_blendv_pd(product, _mm256_div_pd(x, power), _mm256_castsi256_pd(_mm256_cvtepi32_epi64(down)));
}

// The digits of four binary32 values.
S2I_AVX2_INLINE LaneDigits DigitsOfLanes(__m128 value) {
  const __m128i bits = _mm_castps_si128(value);
  const __m128i biased = _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF));
  // The lower decimal exponent of the binade, as LowerExponent10 gives it.
  const __m128i lower =
      _mm_srai_epi32(_mm_mullo_epi32(_mm_sub_epi32(biased, _mm_set1_epi32(127)), _mm_set1_epi32(78913)), 18);
  LaneDigits lanes;
  // The fast range: X = lower or lower + 1 within -6 .. 13.
  const __m128i outside =
      _mm_or_si128(_mm_cmplt_epi32(lower, _mm_set1_epi32(-6)), _mm_cmpgt_epi32(lower, _mm_set1_epi32(12)));
  lanes.plain = _mm_movemask_ps(_mm_castsi128_ps(outside));
  const __m256i lower64 = _mm256_cvtepi32_epi64(lower);
  const __m256d twiceMagnitude =
      _mm256_and_pd(_mm256_add_pd(_mm256_cvtps_pd(value), _mm256_cvtps_pd(value)),
                    _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)));
  // 2|v| / 10^(lower - 6), and where that reaches 2 * 10^7 the decimal
  // exponent is lower + 1: 2|v| / 10^(lower - 5).
  const __m128i q = _mm_sub_epi32(lower, _mm_set1_epi32(6));
  const __m256d first = ScaleByPowerOfTen(twiceMagnitude, q);
  const __m256d next = _mm256_cmp_pd(_mm256_floor_pd(first), _mm256_set1_pd(2e7), _CMP_GE_OQ);
  const __m256d scaled =
      _mm256_blendv_pd(first, ScaleByPowerOfTen(twiceMagnitude, _mm_add_epi32(q, _mm_set1_epi32(1))), next);
  // The floor as an integer: below 2^28, it is the low bits of floor + 2^52.
  const __m256d magic = _mm256_set1_pd(4503599627370496.0);
  const __m256i twice =
      _mm256_sub_epi64(_mm256_castpd_si256(_mm256_add_pd(_mm256_floor_pd(scaled), magic)), _mm256_castpd_si256(magic));
  lanes.exponent = _mm256_sub_epi64(lower64, _mm256_castpd_si256(next));  // next is -1 or 0

  __m256i rounded = _mm256_srli_epi64(_mm256_add_epi64(twice, _mm256_set1_epi64x(1)), 1);
  const __m256i carried = _mm256_cmpeq_epi64(rounded, _mm256_set1_epi64x(10000000));
  rounded = _mm256_blendv_epi8(rounded, _mm256_set1_epi64x(1000000), carried);
  lanes.exponent = _mm256_sub_epi64(lanes.exponent, carried);

  // Seven digits: n = a * 10^4 + b, then a = d1 * 100 + (d2 d3) and b =
  // (d4 d5) * 100 + (d6 d7) in 16-bit parts, then tens and ones in bytes.
  const __m256i thousands = _mm256_srli_epi64(_mm256_mul_epu32(rounded, _mm256_set1_epi64x(0xD1B71759)), 45);
  const __m256i below = _mm256_sub_epi64(rounded, _mm256_mul_epu32(thousands, _mm256_set1_epi64x(10000)));
  const __m256i halves = _mm256_or_si256(thousands, _mm256_slli_epi64(below, 32));  // 16-bit parts a, 0, b, 0
  const __m256i hundreds = _mm256_srli_epi16(_mm256_mulhi_epu16(halves, _mm256_set1_epi16(5243)), 3);
  const __m256i rest = _mm256_sub_epi16(halves, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
  const __m256i parts = _mm256_or_si256(hundreds, _mm256_slli_epi32(rest, 16));  // d1, d2d3, d4d5, d6d7
  const __m256i tens = _mm256_mulhi_epu16(parts, _mm256_set1_epi16(6554));
  const __m256i ones = _mm256_sub_epi16(parts, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
  const __m256i values = _mm256_srli_epi64(_mm256_or_si256(tens, _mm256_slli_epi16(ones, 8)), 8);
  lanes.zeros = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(values, _mm256_setzero_si256())));
  const __m256i negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), _mm256_cvtepi32_epi64(bits));
  const __m256i sign = _mm256_add_epi64(_mm256_set1_epi64x(int64_t{' '} << 56),
                                        _mm256_and_si256(negative, _mm256_set1_epi64x(int64_t{'-' - ' '} << 56)));
  lanes.text = _mm256_add_epi64(_mm256_add_epi64(values, _mm256_set1_epi64x(0x0030303030303030)), sign);
  return lanes;
}

// Per decimal exponent X = -4 .. 6 (entry X + 4), the plain notation as a
// byte shuffle of a lane's text word (digits in bytes 0 to 6, the sign in
// byte 7) and the fixed characters put in where the shuffle gives zero:
// the sign, "0." and -X - 1 zeros for X < 0, then the digits with the
// point after d(X + 1) for X >= 0. The text's length is that of
// kPlainLayouts.
struct ShuffleLayout {
  alignas(16) uint8_t pick[16];
  alignas(16) uint8_t fixed[16];
};

struct ShuffleLayoutTable {
  ShuffleLayout layout[12];  // entry 11: the exponent notation's digits
  uint64_t suffix[20];       // "e-006" to "e+013", entry X + 6
};

constexpr ShuffleLayoutTable MakeShuffleLayoutTable() {
  ShuffleLayoutTable table{};
  for (int x = -4; x <= 6; ++x) {
    ShuffleLayout& layout = table.layout[x + 4];
    for (int p = 0; p < 16; ++p) layout.pick[p] = 0x80;
    layout.pick[0] = 7;
    if (x >= 0) {
      for (int d = 0; d < 7; ++d) layout.pick[d <= x ? 1 + d : 2 + d] = static_cast<uint8_t>(d);
      layout.fixed[x + 2] = '.';
    } else {
      layout.fixed[1] = '0';
      layout.fixed[2] = '.';
      const int zeros = -x - 1;
      for (int z = 0; z < zeros; ++z) layout.fixed[3 + z] = '0';
      for (int d = 0; d < 7; ++d) layout.pick[3 + zeros + d] = static_cast<uint8_t>(d);
    }
  }
  // The exponent notation: the sign, d1, ".", d2 to d7; the exponent goes
  // after the last nonzero digit (over the point when that is d1).
  ShuffleLayout& exponent = table.layout[11];
  for (int p = 0; p < 16; ++p) exponent.pick[p] = 0x80;
  exponent.pick[0] = 7;
  exponent.pick[1] = 0;
  exponent.fixed[2] = '.';
  for (int d = 1; d < 7; ++d) exponent.pick[2 + d] = static_cast<uint8_t>(d);
  for (int x = -6; x <= 13; ++x) {
    const int magnitude = x < 0 ? -x : x;
    table.suffix[x + 6] = uint64_t{'e'} | uint64_t(x < 0 ? '-' : '+') << 8 | uint64_t{'0'} << 16 |
                          uint64_t('0' + magnitude / 10) << 24 | uint64_t('0' + magnitude % 10) << 32;
  }
  return table;
}

constexpr ShuffleLayoutTable kShuffleLayouts = MakeShuffleLayoutTable();

// One value of the vector path at out: its text by one shuffle, stored
// whole (16 bytes, past the text's end into room the caller has). Returns
// the text's length.
S2I_AVX2_INLINE int LayOutLane(char* out, uint64_t text, int exponent10, uint32_t zeros) {
  const bool plain = static_cast<unsigned>(exponent10 + 4) <= 10;
  const ShuffleLayout& layout = kShuffleLayouts.layout[plain ? exponent10 + 4 : 11];
  const __m128i bytes =
      _mm_or_si128(_mm_shuffle_epi8(_mm_cvtsi64_si128(static_cast<long long>(text)),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(layout.pick))),
                   _mm_load_si128(reinterpret_cast<const __m128i*>(layout.fixed)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  const int last = 31 - __builtin_clz(~zeros & 0x7F);  // the last nonzero digit's index; d1 is never 0
  if (plain) return kPlainLayouts.layout[exponent10 + 4].length[last];
  const int at = last == 0 ? 2 : last + 3;
  Store64(out + at, kShuffleLayouts.suffix[exponent10 + 6]);
  return at + 5;
}

// Four pairs' texts from their digits, at out; returns the new end.
S2I_AVX2_INLINE char* LayOutGroup(char* out, const float* pair, const LaneDigits& real,
                                  const LaneDigits& imaginary) {
  alignas(32) uint64_t texts[2][4];
  alignas(32) int64_t exponents[2][4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(texts[0]), real.text);
  _mm256_store_si256(reinterpret_cast<__m256i*>(texts[1]), imaginary.text);
  _mm256_store_si256(reinterpret_cast<__m256i*>(exponents[0]), real.exponent);
  _mm256_store_si256(reinterpret_cast<__m256i*>(exponents[1]), imaginary.exponent);
  if ((real.plain | imaginary.plain) == 0) {
#pragma GCC unroll 4
    for (size_t j = 0; j < 4; ++j) {
      out += LayOutLane(out, texts[0][j], static_cast<int>(exponents[0][j]), real.zeros >> (8 * j));
      *out++ = ' ';
      out += LayOutLane(out, texts[1][j], static_cast<int>(exponents[1][j]), imaginary.zeros >> (8 * j));
    }
    return out;
  }
  for (size_t j = 0; j < 4; ++j) {
    if ((real.plain >> j & 1) != 0) {
      out += FormatSingleInline(pair[2 * j], out);
    } else {
      out += LayOutLane(out, texts[0][j], static_cast<int>(exponents[0][j]), real.zeros >> (8 * j));
    }
    *out++ = ' ';
    if ((imaginary.plain >> j & 1) != 0) {
      out += FormatSingleInline(pair[2 * j + 1], out);
    } else {
      out += LayOutLane(out, texts[1][j], static_cast<int>(exponents[1][j]), imaginary.zeros >> (8 * j));
    }
  }
  return out;
}

// The four real parts of pairs[0 .. 4) in the low half, the imaginary parts
// in the high half.
S2I_AVX2_INLINE __m256 LoadGroup(const float* pair) {
  return _mm256_permutevar8x32_ps(_mm256_loadu_ps(pair), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
}

S2I_AVX2 size_t FormatSinglePairsVector(const float* elements, size_t pairCount, char* out) {
  char* const start = out;
  size_t k = 0;
  // Groups of four pairs, never the last pair: a value is laid out with
  // stores that may reach past its own text into the room of the next.
  for (; k + 4 < pairCount; k += 4) {
    const __m256 group = LoadGroup(elements + 2 * k);
    out = LayOutGroup(out, elements + 2 * k, DigitsOfLanes(_mm256_castps256_ps128(group)),
                      DigitsOfLanes(_mm256_extractf128_ps(group, 1)));
  }
  out += FormatSinglePairsPlain(elements + 2 * k, pairCount - k, out);
  return static_cast<size_t>(out - start);
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace

bool FormatSinglePairsIsVectorized() {
  static const bool vector = HasAvx2();
  return vector;
}

size_t FormatSinglePairs(const float* elements, size_t pairCount, char* out) {
  return FormatSinglePairsIsVectorized() ? FormatSinglePairsVector(elements, pairCount, out)
                                         : FormatSinglePairsPlain(elements, pairCount, out);
}

#else

bool FormatSinglePairsIsVectorized() { return false; }

size_t FormatSinglePairs(const float* elements, size_t pairCount, char* out) {
  return FormatSinglePairsPlain(elements, pairCount, out);
}

#endif
