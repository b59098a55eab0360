// The transform with 128-bit SSE2 vectors: two complex values (four
// binary32) per __m128, their rotated values formed in two binary64 lanes.
// It serves the web page (WebAssembly's 128-bit SIMD, which the compiler
// maps the SSE2 intrinsics onto) and x86 processors without AVX2.
//
// Each rotated part is the product sum of the exact scalar kernel: two
// exact binary64 products, one binary64 addition, one rounding to binary32.
// RoundExtendedSum explains why that equals the extended evaluation unless
// the binary64 sum is a binary32 midpoint; a cheap bit test finds the lanes
// that might be one, and those vectors are redone in scalar code. The four
// additions and subtractions of the butterfly are single binary32
// operations, as in the literal kernel.
//
// Order: the plain permutation, then the stages of span 1 and 2 together on
// sets of four values; the stages of span 4 to 2^11 in blocks of 2^12
// values (the first-level cache), three at a time on sets of eight values
// held in registers; the stages of span 2^12 to 2^14 three at a time on
// regions of 2^15 values; the last three on the whole buffer. The half swap
// of the inverse procedure is folded into the first stage (values 2g and
// 2g + 1 trade roles), its conjugations into the loads of the first stage
// and the stores of the last, where every NaN is also made the default NaN.
// Each butterfly sees exactly the operands of the plain loops.
#include "transform/transform_kernels.h"

#if defined(SPECTRUM2IQ_PAIR_KERNELS)

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "transform/transform_plain.h"

#define S2I_INLINE inline __attribute__((always_inline))

namespace {

constexpr int32_t kBlockValues = 4096;
constexpr int32_t kRegionValues = 8 * kBlockValues;

// Factors of two butterflies: each real part in both lanes, each
// imaginary part negated in the low lane, so that one product of it with
// (bi, br) gives (-wi*bi, wi*br), the negation exact.
struct Factors {
  __m128d real0, imag0, real1, imag1;
};

// w holds W_k and W_(k+step) as binary32 pairs.
S2I_INLINE Factors MakeFactors(__m128 w) {
  const __m128d negateLow = _mm_set_pd(0.0, -0.0);
  const __m128d w0 = _mm_cvtps_pd(w);
  const __m128d w1 = _mm_cvtps_pd(_mm_movehl_ps(w, w));
  return {_mm_unpacklo_pd(w0, w0), _mm_xor_pd(_mm_unpackhi_pd(w0, w0), negateLow),
          _mm_unpacklo_pd(w1, w1), _mm_xor_pd(_mm_unpackhi_pd(w1, w1), negateLow)};
}

// Factors W_k and W_(k+step).
S2I_INLINE Factors LoadFactors(const float* table, int32_t k, int32_t step) {
  const double* pairs = reinterpret_cast<const double*>(table);
  return MakeFactors(_mm_castpd_ps(_mm_loadh_pd(_mm_load_sd(pairs + k), pairs + k + step)));
}

// The slow, exact evaluation of the four parts, for the rare vectors with a
// possible midpoint.
__attribute__((noinline, cold)) __m128 RotateScalar(__m128 b, const Factors& w) {
  alignas(16) float part[4];
  alignas(16) float out[4];
  _mm_store_ps(part, b);
  const double real[2] = {_mm_cvtsd_f64(w.real0), _mm_cvtsd_f64(w.real1)};
  const double imag[2] = {_mm_cvtsd_f64(_mm_unpackhi_pd(w.imag0, w.imag0)),
                          _mm_cvtsd_f64(_mm_unpackhi_pd(w.imag1, w.imag1))};
  for (int c = 0; c < 2; ++c) {
    const double br = part[2 * c];
    const double bi = part[2 * c + 1];
    out[2 * c] = RoundExtendedDifference(real[c] * br, imag[c] * bi);
    out[2 * c + 1] = RoundExtendedSum(real[c] * bi, imag[c] * br);
  }
  return _mm_load_ps(out);
}

S2I_INLINE __m128i Set32(uint32_t value) { return _mm_set1_epi32(static_cast<int>(value)); }

// True when a lane of d0 or d1 may be a binary32 midpoint: the test of
// IsSingleMidpoint for the normal range on any magnitude, and for
// magnitudes below 2^-126 every nonzero value with its 28 lowest fraction
// bits clear. Done on 32-bit halves: lo and hi are the lanes' low and high
// words, the sign cleared.
__attribute__((noinline, cold)) bool MayBeMidpoint(__m128d d0, __m128d d1) {
  const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m128 m0 = _mm_castpd_ps(_mm_and_pd(d0, magnitude));
  const __m128 m1 = _mm_castpd_ps(_mm_and_pd(d1, magnitude));
  const __m128i lo = _mm_castps_si128(_mm_shuffle_ps(m0, m1, 0x88));
  const __m128i hi = _mm_castps_si128(_mm_shuffle_ps(m0, m1, 0xDD));
  const __m128i zero = _mm_setzero_si128();
  const __m128i normal = _mm_cmpeq_epi32(_mm_and_si128(lo, Set32(0x1FFFFFFF)), Set32(0x10000000));
  // hi stays below 2^31, so the signed comparison orders the magnitudes.
  const __m128i small = _mm_cmplt_epi32(hi, Set32(0x38100000));
  const __m128i clear28 = _mm_cmpeq_epi32(_mm_and_si128(lo, Set32(0x0FFFFFFF)), zero);
  const __m128i isZero = _mm_cmpeq_epi32(_mm_or_si128(lo, hi), zero);
  const __m128i tiny = _mm_andnot_si128(isZero, _mm_and_si128(small, clear28));
  return _mm_movemask_epi8(_mm_or_si128(normal, tiny)) != 0;
}

// The wide sums of t = W * b for two complex values: low lanes
// wr*br + (-wi)*bi, high lanes wr*bi + wi*br; the products are exact, the
// sum rounds once, as wr*br - wi*bi would. (A NaN product may differ in
// sign; every NaN is made the default one at the end.)
S2I_INLINE void WideSums(__m128 b, const Factors& w, __m128d& d0, __m128d& d1) {
  const __m128d b0 = _mm_cvtps_pd(b);
  const __m128d b1 = _mm_cvtps_pd(_mm_movehl_ps(b, b));
  d0 = _mm_add_pd(_mm_mul_pd(w.real0, b0), _mm_mul_pd(w.imag0, _mm_shuffle_pd(b0, b0, 1)));
  d1 = _mm_add_pd(_mm_mul_pd(w.real1, b1), _mm_mul_pd(w.imag1, _mm_shuffle_pd(b1, b1, 1)));
}

// Lanes (as 32-bit masks) whose sum has its 28 lowest binary64 fraction
// bits clear, as every midpoint has.
S2I_INLINE __m128i ClearLowBits(__m128d d0, __m128d d1) {
  const __m128i low = _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(d0), _mm_castpd_ps(d1), 0x88));
  return _mm_cmpeq_epi32(_mm_and_si128(low, Set32(0x0FFFFFFF)), _mm_setzero_si128());
}

S2I_INLINE __m128 Narrow(__m128d d0, __m128d d1) {
  return _mm_movelh_ps(_mm_cvtpd_ps(d0), _mm_cvtpd_ps(d1));
}

// t = W * b for two complex values, every part as the extended evaluation.
S2I_INLINE __m128 Rotate(__m128 b, const Factors& w) {
  __m128d d0, d1;
  WideSums(b, w, d0, d1);
  if (__builtin_expect(_mm_movemask_epi8(ClearLowBits(d0, d1)) != 0, 0) && MayBeMidpoint(d0, d1)) {
    return RotateScalar(b, w);
  }
  return Narrow(d0, d1);
}

S2I_INLINE void Butterfly(__m128& a, __m128& b, const Factors& w) {
  const __m128 t = Rotate(b, w);
  b = _mm_sub_ps(a, t);
  a = _mm_add_ps(a, t);
}

// t = W_0 * b for W_0 = (1, -0), in binary32: each product has an operand
// of 1 or -0 and each sum adds a signed zero (or gives NaN), so all are
// exact and no midpoint arises; operand for operand the operations of the
// wide evaluation, so zero signs, infinities and NaN positions agree.
S2I_INLINE void ButterflyUnit(__m128& a, __m128& b) {
  const __m128 negateEven = _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f);
  const __m128 swapped = _mm_shuffle_ps(b, b, 0xB1);
  // Even lanes br - (-0) * bi, odd lanes bi + (-0) * br.
  const __m128 t = _mm_add_ps(b, _mm_xor_ps(_mm_mul_ps(_mm_set1_ps(-0.0f), swapped), negateEven));
  b = _mm_sub_ps(a, t);
  a = _mm_add_ps(a, t);
}

// x with every NaN lane made the default NaN.
S2I_INLINE __m128 DefaultNaNs(__m128 x) {
  const __m128 nan = _mm_castsi128_ps(Set32(kDefaultNaNBits));
  const __m128 isNaN = _mm_cmpunord_ps(x, x);
  return _mm_or_ps(_mm_andnot_ps(isNaN, x), _mm_and_ps(isNaN, nan));
}

// True when the table's W_0 is (1, -0), as BuildTwiddleTable makes it.
bool UnitFactorIsExact(const float* table) {
  uint64_t bits = 0;
  std::memcpy(&bits, table, sizeof bits);
  return bits == 0x800000003F800000ull;
}

// The stages of span 1 and 2 on the sets of four values 4q .. 4q + 3. The
// first pairs 4q with 4q + 1 and 4q + 2 with 4q + 3, all with W_0; the
// second 4q with 4q + 2 (W_0) and 4q + 1 with 4q + 3 (W_(N/4)). With
// inverse, the values are conjugated as they are read and trade roles in
// the first stage.
void FirstTwoStages(float* v, const float* table, bool inverse) {
  const bool unit = UnitFactorIsExact(table);
  const Factors w0 = LoadFactors(table, 0, 0);
  const Factors second = LoadFactors(table, 0, kTransformSize / 4);
  const __m128 sign = inverse ? _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f) : _mm_setzero_ps();
  for (int32_t q = 0; q < kTransformSize / 4; ++q) {
    float* p = v + 8 * q;
    const __m128d x = _mm_castps_pd(_mm_xor_ps(_mm_load_ps(p), sign));
    const __m128d y = _mm_castps_pd(_mm_xor_ps(_mm_load_ps(p + 4), sign));
    // Values as 64-bit units: a = (4q, 4q + 2), b = (4q + 1, 4q + 3).
    __m128 a = _mm_castpd_ps(inverse ? _mm_unpackhi_pd(x, y) : _mm_unpacklo_pd(x, y));
    __m128 b = _mm_castpd_ps(inverse ? _mm_unpacklo_pd(x, y) : _mm_unpackhi_pd(x, y));
    if (unit) {
      ButterflyUnit(a, b);
    } else {
      Butterfly(a, b, w0);
    }
    __m128 low = _mm_castpd_ps(_mm_unpacklo_pd(_mm_castps_pd(a), _mm_castps_pd(b)));
    __m128 high = _mm_castpd_ps(_mm_unpackhi_pd(_mm_castps_pd(a), _mm_castps_pd(b)));
    Butterfly(low, high, second);
    _mm_store_ps(p, low);
    _mm_store_ps(p + 4, high);
  }
}

// The butterfly of Butterfly, either with the repair (kFast false) or,
// with kFast, from the wide sums alone, gathering into suspect the lanes
// that may need the repair; when any does, the caller discards the
// results.
template <bool kFast>
S2I_INLINE void ButterflyOrGather(__m128& a, __m128& b, const Factors& w, __m128i& suspect) {
  if (kFast) {
    __m128d d0, d1;
    WideSums(b, w, d0, d1);
    suspect = _mm_or_si128(suspect, ClearLowBits(d0, d1));
    const __m128 t = Narrow(d0, d1);
    b = _mm_sub_ps(a, t);
    a = _mm_add_ps(a, t);
  } else {
    Butterfly(a, b, w);
  }
}

// Three stages, of span L, 2L and 4L, on the eight values g + i + m L
// (m = 0..7) of the group of 8L values at g, for two consecutive i. With
// kFast, nothing is stored and false is returned when some rotated value
// may need the repair, so that the caller redoes the set with kFast false;
// one test then serves all twelve butterflies. With last (the transform's
// last three stages), every NaN is stored as the default NaN, and the sign
// bits of `sign` are flipped (the conjugation).
template <bool kFast>
S2I_INLINE bool EightValues(float* base, const float* table, int32_t span, int32_t i, bool last,
                            __m128 sign) {
  const int32_t step = kTransformSize / (2 * span);
  __m128i suspect = _mm_setzero_si128();
  __m128 x[8];
  for (int m = 0; m < 8; ++m) x[m] = _mm_load_ps(base + 2 * m * span);
  const Factors w1 = LoadFactors(table, i * step, step);
  ButterflyOrGather<kFast>(x[0], x[1], w1, suspect);
  ButterflyOrGather<kFast>(x[2], x[3], w1, suspect);
  ButterflyOrGather<kFast>(x[4], x[5], w1, suspect);
  ButterflyOrGather<kFast>(x[6], x[7], w1, suspect);
  const Factors w2a = LoadFactors(table, i * (step / 2), step / 2);
  const Factors w2b = LoadFactors(table, (i + span) * (step / 2), step / 2);
  ButterflyOrGather<kFast>(x[0], x[2], w2a, suspect);
  ButterflyOrGather<kFast>(x[4], x[6], w2a, suspect);
  ButterflyOrGather<kFast>(x[1], x[3], w2b, suspect);
  ButterflyOrGather<kFast>(x[5], x[7], w2b, suspect);
  for (int m = 0; m < 4; ++m) {
    const Factors w3 = LoadFactors(table, (i + m * span) * (step / 4), step / 4);
    ButterflyOrGather<kFast>(x[m], x[m + 4], w3, suspect);
  }
  if (kFast && _mm_movemask_epi8(suspect) != 0) return false;
  for (int m = 0; m < 8; ++m) {
    const __m128 value = last ? DefaultNaNs(x[m]) : x[m];
    _mm_store_ps(base + 2 * m * span, _mm_xor_ps(value, sign));
  }
  return true;
}

__attribute__((noinline, cold)) void EightValuesRepaired(float* base, const float* table,
                                                         int32_t span, int32_t i, bool last,
                                                         __m128 sign) {
  EightValues<false>(base, table, span, i, last, sign);
}

// The three stages of EightValues for i in [iFirst, iEnd), two at a time.
// With conjugate (and last), the results are stored conjugated.
__attribute__((noinline)) void ThreeStages(float* v, const float* table, int32_t span, int32_t g,
                                           int32_t iFirst, int32_t iEnd, bool last,
                                           bool conjugate) {
  const __m128 sign = conjugate ? _mm_set_ps(-0.0f, 0.0f, -0.0f, 0.0f) : _mm_setzero_ps();
  for (int32_t i = iFirst; i < iEnd; i += 2) {
    float* base = v + 2 * (g + i);
    if (__builtin_expect(!EightValues<true>(base, table, span, i, last, sign), 0)) {
      EightValuesRepaired(base, table, span, i, last, sign);
    }
  }
}

// One stage of span `span` on the values [first, first + count): factors
// outside, groups inside, so each factor is loaded once.
__attribute__((noinline)) void Stage(float* v, const float* table, int32_t span, int32_t first,
                                     int32_t count) {
  const int32_t step = kTransformSize / (2 * span);
  for (int32_t j = 0; j < span; j += 2) {
    const Factors w = LoadFactors(table, j * step, step);
    for (int32_t g = first; g < first + count; g += 2 * span) {
      float* pa = v + 2 * (g + j);
      float* pb = v + 2 * (g + j + span);
      __m128 a = _mm_load_ps(pa);
      __m128 b = _mm_load_ps(pb);
      Butterfly(a, b, w);
      _mm_store_ps(pa, a);
      _mm_store_ps(pb, b);
    }
  }
}

void Stages(float* v, const float* table, bool inverse) {
  for (int32_t region = 0; region < kTransformSize; region += kRegionValues) {
    for (int32_t block = region; block < region + kRegionValues; block += kBlockValues) {
      for (int32_t span = 4; span < kBlockValues / 2; span *= 8) {
        for (int32_t g = block; g < block + kBlockValues; g += 8 * span) {
          ThreeStages(v, table, span, g, 0, span, false, false);
        }
      }
      Stage(v, table, kBlockValues / 2, block, kBlockValues);
    }
    ThreeStages(v, table, kBlockValues, region, 0, kBlockValues, false, false);
  }
  ThreeStages(v, table, kRegionValues, 0, 0, kRegionValues, true, inverse);
}

static_assert(8 * kRegionValues == kTransformSize, "the last three stages span the whole buffer");
static_assert(4 * 8 * 8 * 8 * 2 == kBlockValues, "spans 4 to 2^11 in three sets of three and one");

}  // namespace

void TransformPairs(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                    const BitReverseTable& reversal, bool inverse) {
  PermuteByTable(buffer, reversal);
  FirstTwoStages(buffer.element, twiddles.element, inverse);
  Stages(buffer.element, twiddles.element, inverse);
}

#endif  // SPECTRUM2IQ_PAIR_KERNELS
