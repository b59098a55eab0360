// The transform with AVX2 and FMA, chosen at run time; compiled for x86
// only (elsewhere the plain loops run).
//
// Layout: four complex values (eight binary32, interleaved) per __m256. The
// rotated value t = W * b is formed in binary64 lanes: the products are
// exact there, the sum or difference rounds once, and d is rounded to binary32. RoundExtendedSum
// explains why that equals the extended evaluation unless d is a binary32
// midpoint; lanes that might be one are found with a cheap bit test and
// redone in scalar code. The four additions and subtractions of the
// butterfly are single binary32 operations, as in the literal kernel.
//
// Threads: the passes below split into pieces that several threads take in
// turn (TransformVector); a pass waits for the whole of the one before.
//
// Order: butterflies of one stage are independent. The permutation runs in
// 8x8 tiles, and the stages of span 1, 2 and 4 run inside each tile before
// it is stored; the stages of span 8 to 2^11 run in blocks of 2^12 values
// that stay in the first-level cache, and the last six stages three at a
// time on sets of eight values held in registers. The half swap of the
// inverse procedure is folded into the first stage (values 2g and 2g + 1
// trade roles), and the two conjugations into the tile loads and the last
// stores, where every NaN is also replaced by the default NaN. Each
// butterfly still sees exactly the operands of the plain loops.
#include "transform/transform_kernels.h"

#if defined(SPECTRUM2IQ_VECTOR_KERNELS)

#include <immintrin.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "system/tasks.h"

#define S2I_VECTOR __attribute__((target("avx2,fma")))
#define S2I_INLINE inline __attribute__((always_inline))

namespace {

constexpr int32_t kBlockBits = 12;
constexpr int32_t kBlockSize = int32_t{1} << kBlockBits;
constexpr int32_t kLastStageBlocks = 4;
constexpr int32_t kRegionSpan = kBlockSize / 2;

// x with every NaN lane replaced by the default NaN.
S2I_VECTOR S2I_INLINE __m256 DefaultNaNs(__m256 x) {
  const __m256 nan = _mm256_castsi256_ps(_mm256_set1_epi32(static_cast<int>(kDefaultNaNBits)));
  return _mm256_blendv_ps(x, nan, _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
}

// Factors of four butterflies, real and imaginary parts each spread over
// both lanes of a complex value.
struct Factors {
  __m256d real01, imag01, real23, imag23;
};

S2I_VECTOR S2I_INLINE Factors MakeFactors(__m256 w) {
  const __m256d w01 = _mm256_cvtps_pd(_mm256_castps256_ps128(w));
  const __m256d w23 = _mm256_cvtps_pd(_mm256_extractf128_ps(w, 1));
  return {_mm256_permute_pd(w01, 0x0), _mm256_permute_pd(w01, 0xF), _mm256_permute_pd(w23, 0x0),
          _mm256_permute_pd(w23, 0xF)};
}

// Factors W_k, W_(k+step), W_(k+2 step), W_(k+3 step). Each half is
// gathered as binary32 pairs and widened on its own, so no lane crossing is
// needed.
S2I_VECTOR S2I_INLINE Factors LoadFactors(const float* table, int32_t k, int32_t step) {
  if (step == 1) return MakeFactors(_mm256_loadu_ps(table + 2 * k));
  const double* pairs = reinterpret_cast<const double*>(table);
  const __m128d w01 = _mm_loadh_pd(_mm_load_sd(pairs + k), pairs + k + step);
  const __m128d w23 = _mm_loadh_pd(_mm_load_sd(pairs + k + 2 * step), pairs + k + 3 * step);
  const __m256d wide01 = _mm256_cvtps_pd(_mm_castpd_ps(w01));
  const __m256d wide23 = _mm256_cvtps_pd(_mm_castpd_ps(w23));
  return {_mm256_permute_pd(wide01, 0x0), _mm256_permute_pd(wide01, 0xF),
          _mm256_permute_pd(wide23, 0x0), _mm256_permute_pd(wide23, 0xF)};
}

// The slow, exact evaluation of all eight parts, for the rare vectors with a
// possible midpoint.
S2I_VECTOR __attribute__((noinline, cold)) __m256 RotateScalar(__m256 b, __m256d real01,
                                                                __m256d imag01, __m256d real23,
                                                                __m256d imag23) {
  alignas(32) float part[8];
  alignas(32) double real[8];
  alignas(32) double imag[8];
  alignas(32) float out[8];
  _mm256_store_ps(part, b);
  _mm256_store_pd(real, real01);
  _mm256_store_pd(real + 4, real23);
  _mm256_store_pd(imag, imag01);
  _mm256_store_pd(imag + 4, imag23);
  for (int c = 0; c < 4; ++c) {
    const double wr = real[2 * c];
    const double wi = imag[2 * c];
    const double br = part[2 * c];
    const double bi = part[2 * c + 1];
    out[2 * c] = RoundExtendedDifference(wr * br, wi * bi);
    out[2 * c + 1] = RoundExtendedSum(wr * bi, wi * br);
  }
  return _mm256_load_ps(out);
}

// Lanes of d that may be binary32 midpoints, exactly as IsSingleMidpoint
// decides for the finite range, plus huge values with the midpoint pattern.
S2I_VECTOR S2I_INLINE __m256i MidpointLanes(__m256d d) {
  const __m256i bits = _mm256_and_si256(_mm256_castpd_si256(d),
                                        _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m256i normal = _mm256_cmpeq_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(0x1FFFFFFF)),
                                            _mm256_set1_epi64x(0x10000000));
  const __m256i tiny = _mm256_and_si256(
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x3810000000000000ll), bits),
      _mm256_cmpgt_epi64(bits, _mm256_setzero_si256()));
  const __m256i clear28 = _mm256_cmpeq_epi64(
      _mm256_and_si256(bits, _mm256_set1_epi64x(0x0FFFFFFF)), _mm256_setzero_si256());
  return _mm256_or_si256(normal, _mm256_and_si256(tiny, clear28));
}

// The wide sums d01, d23 of t = W * b for b widened to binary64 halves b01,
// b23. True when some lane may be a midpoint, so that the caller
// must take the scalar evaluation.
S2I_VECTOR S2I_INLINE bool WideSums(__m256d b01, __m256d b23, const Factors& w, __m256d& d01,
                                __m256d& d23) {
  // Even lanes wr*br - wi*bi, odd lanes wr*bi + wi*br; both products exact,
  // so the fused form rounds the exact sum once, as a product and an
  // addition would. (It may flip the sign of a NaN addend; NaN lanes need
  // no repair, since every NaN is made the default one at the end.)
  d01 = _mm256_fmaddsub_pd(w.real01, b01, _mm256_mul_pd(w.imag01, _mm256_permute_pd(b01, 0x5)));
  d23 = _mm256_fmaddsub_pd(w.real23, b23, _mm256_mul_pd(w.imag23, _mm256_permute_pd(b23, 0x5)));
  // Every midpoint has its 28 lowest binary64 fraction bits clear; gather
  // the low halves of all eight lanes and test them at once.
  const __m256i low = _mm256_blend_epi32(_mm256_castpd_si256(d01),
                                         _mm256_shuffle_epi32(_mm256_castpd_si256(d23), 0xB1), 0xAA);
  const __m256i clear = _mm256_cmpeq_epi32(_mm256_and_si256(low, _mm256_set1_epi32(0x0FFFFFFF)),
                                           _mm256_setzero_si256());
  if (__builtin_expect(!_mm256_testz_si256(clear, clear), 0)) {
    const __m256i suspect = _mm256_or_si256(MidpointLanes(d01), MidpointLanes(d23));
    return !_mm256_testz_si256(suspect, suspect);
  }
  return false;
}

// t = W * b for four complex values, every part as the extended evaluation.
S2I_VECTOR S2I_INLINE __m256 Rotate(__m256 b, const Factors& w) {
  __m256d d01, d23;
  if (WideSums(_mm256_cvtps_pd(_mm256_castps256_ps128(b)),
               _mm256_cvtps_pd(_mm256_extractf128_ps(b, 1)), w, d01, d23)) {
    return RotateScalar(b, w.real01, w.imag01, w.real23, w.imag23);
  }
  return _mm256_set_m128(_mm256_cvtpd_ps(d23), _mm256_cvtpd_ps(d01));
}

// The butterfly on four values at pa and four at pb, in memory: b is widened
// straight from memory and each half of t is combined with its half of a,
// so no value crosses between the two 128-bit lanes.
S2I_VECTOR S2I_INLINE void ButterflyInMemory(float* pa, float* pb, const Factors& w) {
  __m256d d01, d23;
  __m128 t01, t23;
  if (__builtin_expect(WideSums(_mm256_cvtps_pd(_mm_load_ps(pb)),
                                _mm256_cvtps_pd(_mm_load_ps(pb + 4)), w, d01, d23), 0)) {
    const __m256 t = RotateScalar(_mm256_load_ps(pb), w.real01, w.imag01, w.real23, w.imag23);
    t01 = _mm256_castps256_ps128(t);
    t23 = _mm256_extractf128_ps(t, 1);
  } else {
    t01 = _mm256_cvtpd_ps(d01);
    t23 = _mm256_cvtpd_ps(d23);
  }
  const __m128 a01 = _mm_load_ps(pa);
  const __m128 a23 = _mm_load_ps(pa + 4);
  _mm_store_ps(pb, _mm_sub_ps(a01, t01));
  _mm_store_ps(pb + 4, _mm_sub_ps(a23, t23));
  _mm_store_ps(pa, _mm_add_ps(a01, t01));
  _mm_store_ps(pa + 4, _mm_add_ps(a23, t23));
}

S2I_VECTOR S2I_INLINE void Butterfly(__m256& a, __m256& b, const Factors& w) {
  const __m256 t = Rotate(b, w);
  b = _mm256_sub_ps(a, t);
  a = _mm256_add_ps(a, t);
}


// t = W_0 * b for W_0 = (1, -0), four complex values, in binary32. Each
// product has a binary32 operand of 1 or -0, so it is exact in binary32;
// each sum adds a signed zero (or yields NaN), so it is exact as well and no
// midpoint can arise. The operations are those of the wide evaluation,
// operand for operand, so zero signs and infinities come out the same
// ((-0) * inf is NaN; b - (+-0) keeps or clears a zero's sign as the wide
// sum does), and NaN stands in the same lanes; which NaN does not matter,
// as every NaN is made the default one at the end.
S2I_VECTOR S2I_INLINE __m256 RotateUnit(__m256 b) {
  // Even lanes br - (-0) * bi, odd lanes bi + (-0) * br: 1 * b is b itself,
  // or a NaN where b is one.
  return _mm256_addsub_ps(b, _mm256_mul_ps(_mm256_set1_ps(-0.0f), _mm256_permute_ps(b, 0xB1)));
}

S2I_VECTOR S2I_INLINE void ButterflyUnit(__m256& a, __m256& b) {
  const __m256 t = RotateUnit(b);
  b = _mm256_sub_ps(a, t);
  a = _mm256_add_ps(a, t);
}

// True when the table's W_0 is (1, -0), as BuildTwiddleTable makes it.
inline bool UnitFactorIsExact(const float* table) {
  uint64_t bits = 0;
  std::memcpy(&bits, table, sizeof bits);
  return bits == 0x800000003F800000ull;
}

// One stage of span >= 4 on values [first, first + count): factor vectors
// outside, groups inside, so each factor is loaded once per block.
S2I_VECTOR __attribute__((noinline)) void Stage(float* v, const float* table, int32_t span, int32_t first, int32_t count) {
  const int32_t step = kTransformSize / (2 * span);
  for (int32_t j = 0; j < span; j += 4) {
    const Factors w = LoadFactors(table, j * step, step);
    for (int32_t g = first; g < first + count; g += 2 * span) {
      ButterflyInMemory(v + 2 * (g + j), v + 2 * (g + j + span), w);
    }
  }
}

// The butterfly of Butterfly, either with the scalar repair inline (kFast
// false) or, with kFast, from the wide sums alone, folding the 28 lowest
// fraction bits of every lane into low by an unsigned minimum. A lane whose
// bits are all clear may be a midpoint or NaN (see WideSums); when low ends
// with such a lane, the caller discards the results.
template <bool kFast>
S2I_VECTOR S2I_INLINE void ButterflyOrFold(__m256& a, __m256& b, const Factors& w, __m256i& low) {
  if (kFast) {
    const __m256d b01 = _mm256_cvtps_pd(_mm256_castps256_ps128(b));
    const __m256d b23 = _mm256_cvtps_pd(_mm256_extractf128_ps(b, 1));
    const __m256d d01 =
        _mm256_fmaddsub_pd(w.real01, b01, _mm256_mul_pd(w.imag01, _mm256_permute_pd(b01, 0x5)));
    const __m256d d23 =
        _mm256_fmaddsub_pd(w.real23, b23, _mm256_mul_pd(w.imag23, _mm256_permute_pd(b23, 0x5)));
    const __m256i lanes = _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castpd_ps(d01), _mm256_castpd_ps(d23), 0x88));
    low = _mm256_min_epu32(low, _mm256_and_si256(lanes, _mm256_set1_epi32(0x0FFFFFFF)));
    const __m256 t = _mm256_set_m128(_mm256_cvtpd_ps(d23), _mm256_cvtpd_ps(d01));
    b = _mm256_sub_ps(a, t);
    a = _mm256_add_ps(a, t);
  } else {
    Butterfly(a, b, w);
  }
}

// Three stages, of span L, 2L and 4L, on the eight values i + m L
// (m = 0..7) of one block of 8L values at base, for four consecutive i.
// With kFast, nothing is stored and false is returned when some rotated
// value may need the scalar repair, so that the caller redoes the set with
// kFast false; the hot loop then holds no call and keeps its values in
// registers, and one test serves all twelve butterflies.
template <bool kFast>
S2I_VECTOR S2I_INLINE bool EightValues(float* base, const float* table, int32_t span, int32_t i,
                                   bool last, __m256 sign) {
  const int32_t step = kTransformSize / (2 * span);
  __m256i low = _mm256_set1_epi32(-1);
  __m256 x[8];
  for (int m = 0; m < 8; ++m) x[m] = _mm256_load_ps(base + 2 * m * span);
  const Factors w1 = LoadFactors(table, i * step, step);
  ButterflyOrFold<kFast>(x[0], x[1], w1, low);
  ButterflyOrFold<kFast>(x[2], x[3], w1, low);
  ButterflyOrFold<kFast>(x[4], x[5], w1, low);
  ButterflyOrFold<kFast>(x[6], x[7], w1, low);
  const Factors w2a = LoadFactors(table, i * (step / 2), step / 2);
  const Factors w2b = LoadFactors(table, (i + span) * (step / 2), step / 2);
  ButterflyOrFold<kFast>(x[0], x[2], w2a, low);
  ButterflyOrFold<kFast>(x[4], x[6], w2a, low);
  ButterflyOrFold<kFast>(x[1], x[3], w2b, low);
  ButterflyOrFold<kFast>(x[5], x[7], w2b, low);
  for (int m = 0; m < 4; ++m) {
    const Factors w3 = LoadFactors(table, (i + m * span) * (step / 4), step / 4);
    ButterflyOrFold<kFast>(x[m], x[m + 4], w3, low);
  }
  if (kFast) {
    const __m256i clear = _mm256_cmpeq_epi32(low, _mm256_setzero_si256());
    if (!_mm256_testz_si256(clear, clear)) return false;
  }
  for (int m = 0; m < 8; ++m) {
    const __m256 value = last ? DefaultNaNs(x[m]) : x[m];
    _mm256_store_ps(base + 2 * m * span, _mm256_xor_ps(value, sign));
  }
  return true;
}

S2I_VECTOR __attribute__((noinline, cold)) void EightValuesRepaired(float* base,
                                                                    const float* table,
                                                                    int32_t span, int32_t i,
                                                                    bool last, __m256 sign) {
  EightValues<false>(base, table, span, i, last, sign);
}

// Three stages, of span L, 2L and 4L, on the eight values i + m L
// (m = 0..7) of the block of 8L values at `block`, for i in [iFirst, iEnd),
// four consecutive i at a time. With last (the transform's last three
// stages), every NaN is stored as the default NaN; with conjugate as well,
// the results are stored conjugated.
S2I_VECTOR __attribute__((noinline)) void ThreeStages(float* v, const float* table, int32_t span,
                                                      bool last, bool conjugate, int32_t block,
                                                      int32_t iFirst, int32_t iEnd) {
  const __m256 sign = _mm256_castsi256_ps(
      _mm256_set1_epi64x(static_cast<long long>(conjugate ? 0x8000000000000000ull : 0)));
  for (int32_t i = iFirst; i < iEnd; i += 4) {
    float* base = v + 2 * (block + i);
    if (__builtin_expect(!EightValues<true>(base, table, span, i, last, sign), 0)) {
      EightValuesRepaired(base, table, span, i, last, sign);
    }
  }
}

// Values, as pairs of binary32, are moved as one 64-bit unit.
S2I_VECTOR S2I_INLINE __m256d AsPairs(__m256 x) { return _mm256_castps_pd(x); }

// Transposes four rows of four values: column c of r becomes row c.
S2I_VECTOR S2I_INLINE void Transpose4(__m256 r[4]) {
  const __m256d t0 = _mm256_unpacklo_pd(AsPairs(r[0]), AsPairs(r[1]));
  const __m256d t1 = _mm256_unpackhi_pd(AsPairs(r[0]), AsPairs(r[1]));
  const __m256d t2 = _mm256_unpacklo_pd(AsPairs(r[2]), AsPairs(r[3]));
  const __m256d t3 = _mm256_unpackhi_pd(AsPairs(r[2]), AsPairs(r[3]));
  r[0] = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x20));
  r[1] = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x20));
  r[2] = _mm256_castpd_ps(_mm256_permute2f128_pd(t0, t2, 0x31));
  r[3] = _mm256_castpd_ps(_mm256_permute2f128_pd(t1, t3, 0x31));
}

// Reversal of three bits.
constexpr int32_t kReverse3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The four factors of the first three stages, each in all four lanes.
struct FirstFactors {
  Factors w0, quarter, eighth, threeEighths;
  bool unitShortcut;
};

// A butterfly with W_0: the binary32 shortcut when W_0 is (1, -0), the
// general kernel otherwise.
S2I_VECTOR S2I_INLINE void FirstButterfly(__m256& a, __m256& b, const FirstFactors& f) {
  if (f.unitShortcut) {
    ButterflyUnit(a, b);
  } else {
    Butterfly(a, b, f.w0);
  }
}

constexpr int32_t kEdge = 8;
constexpr int32_t kMiddle = kTransformSize / (kEdge * kEdge);
constexpr int32_t kRowStride = 2 * kMiddle * kEdge;  // binary32 elements from row t to t + 1

// The permutation and stages of span 1, 2 and 4 for one tile. Index
// (t, m, b) (3-bit t and b, 12-bit m) moves to (rev b, rev m, rev t), so the
// eight values of source row t, columns b, land in column rev t of the
// eight destination rows rev b, which stages 1 to 3 combine among
// themselves. Those stages are thus butterflies between whole source rows,
// each row pair with one factor; a transpose then gives the destination
// rows, which go to out (row T at out + 16 T). With inverse, the values are
// conjugated as they are read, and positions 2g and 2g + 1 enter the first
// stage exchanged (the half swap).
// With kFast, false is returned when a lane may need the repair of the
// general kernel (see EightValues); the caller then redoes the tile with
// kFast false, which reads the same source.
template <bool kFast>
S2I_VECTOR S2I_INLINE bool TileFirstStages(const float* source, float* out, const FirstFactors& f,
                                           bool inverse) {
  const __m256 sign = _mm256_castsi256_ps(
      _mm256_set1_epi64x(static_cast<long long>(inverse ? 0x8000000000000000ull : 0)));
  __m256i low = _mm256_set1_epi32(-1);
  for (int half = 0; half < 2; ++half) {
    __m256 x[8];
    for (int position = 0; position < 8; ++position) {
      const int row = kReverse3[inverse ? position ^ 1 : position];
      x[position] = _mm256_xor_ps(_mm256_load_ps(source + row * kRowStride + 8 * half), sign);
    }
    FirstButterfly(x[0], x[1], f);
    FirstButterfly(x[2], x[3], f);
    FirstButterfly(x[4], x[5], f);
    FirstButterfly(x[6], x[7], f);
    FirstButterfly(x[0], x[2], f);
    ButterflyOrFold<kFast>(x[1], x[3], f.quarter, low);
    FirstButterfly(x[4], x[6], f);
    ButterflyOrFold<kFast>(x[5], x[7], f.quarter, low);
    FirstButterfly(x[0], x[4], f);
    ButterflyOrFold<kFast>(x[1], x[5], f.eighth, low);
    ButterflyOrFold<kFast>(x[2], x[6], f.quarter, low);
    ButterflyOrFold<kFast>(x[3], x[7], f.threeEighths, low);
    Transpose4(x);
    Transpose4(x + 4);
    for (int c = 0; c < 4; ++c) {
      float* row = out + 16 * kReverse3[4 * half + c];
      _mm256_store_ps(row, x[c]);
      _mm256_store_ps(row + 8, x[4 + c]);
    }
  }
  if (kFast) {
    const __m256i clear = _mm256_cmpeq_epi32(low, _mm256_setzero_si256());
    if (!_mm256_testz_si256(clear, clear)) return false;
  }
  return true;
}

S2I_VECTOR __attribute__((noinline, cold)) void TileFirstStagesRepaired(const float* source,
                                                                        float* out,
                                                                        const FirstFactors& f,
                                                                        bool inverse) {
  TileFirstStages<false>(source, out, f, inverse);
}

S2I_VECTOR S2I_INLINE void Tile(const float* source, float* out, const FirstFactors& f,
                                bool inverse) {
  if (!f.unitShortcut || !TileFirstStages<true>(source, out, f, inverse)) {
    TileFirstStagesRepaired(source, out, f, inverse);
  }
}

S2I_VECTOR S2I_INLINE void StoreTile(float* destination, const float* tile) {
  for (int row = 0; row < kEdge; ++row) {
    _mm256_store_ps(destination + row * kRowStride, _mm256_load_ps(tile + 16 * row));
    _mm256_store_ps(destination + row * kRowStride + 8, _mm256_load_ps(tile + 16 * row + 8));
  }
}

// Bit-reverse permutation by the table, then the stages of span 1, 2 and 4,
// tile by tile, for the tiles m in [mFirst, mEnd) and their mirrors; with
// inverse, the half swap and the first conjugation as well. Tile m and its
// mirror tile rev m trade places, so both are read before either is
// written; the pair is handled with the lower of the two.
S2I_VECTOR __attribute__((noinline)) void PermuteAndFirstStages(float* v, const float* table,
                                                                const BitReverseTable& reversal,
                                                                bool inverse, int32_t mFirst,
                                                                int32_t mEnd) {
  FirstFactors f;
  f.w0 = LoadFactors(table, 0, 0);
  f.quarter = LoadFactors(table, kTransformSize / 4, 0);
  f.eighth = LoadFactors(table, kTransformSize / 8, 0);
  f.threeEighths = LoadFactors(table, 3 * kTransformSize / 8, 0);
  f.unitShortcut = UnitFactorIsExact(table);
  alignas(32) float first[16 * kEdge];
  alignas(32) float second[16 * kEdge];
  for (int32_t m = mFirst; m < mEnd; ++m) {
    // The 12-bit reversal of m, from the table's first kMiddle entries (4
    // pages of it, where entry m * kEdge would touch every page).
    static_assert(kMiddle == 1 << 12);
    const int32_t mirror = reversal.entry[m] >> (kTransformBits - 12);
    if (mirror < m) continue;
    Tile(v + 2 * kEdge * m, first, f, inverse);
    if (mirror != m) {
      Tile(v + 2 * kEdge * mirror, second, f, inverse);
      StoreTile(v + 2 * kEdge * m, second);
    }
    StoreTile(v + 2 * kEdge * mirror, first);
  }
}

// The transform in four passes, each a set of independent pieces: the
// tiles, the regions of blocks, the blocks of the first register pass and
// the slices of the last. A pass starts once every piece of the one before
// is done; within a pass, threads take pieces as they come, so a thread that
// starts late only takes fewer. Each butterfly sees the same operands in any
// case: the results do not depend on the threads.
constexpr int kPasses = 4;
constexpr int32_t kTilePieces = 32;
constexpr int32_t kRegions = kTransformSize / (kLastStageBlocks * kBlockSize);
constexpr int32_t kRegisterSlices = 4;  // of each block of the first register pass
constexpr int32_t kFirstPassBlocks = kTransformSize / (8 * kBlockSize);
constexpr int32_t kLastPassSlices = 32;
constexpr int32_t kPieces[kPasses] = {kTilePieces, kRegions, kFirstPassBlocks * kRegisterSlices,
                                      kLastPassSlices};
constexpr unsigned kMostThreads = 4;

struct TransformJob {
  float* v;
  const float* table;
  const BitReverseTable* reversal;
  bool inverse;
  std::atomic<int32_t> next[kPasses];  // the next piece to take
  std::atomic<int32_t> done[kPasses];  // pieces finished
};

S2I_VECTOR void RunPiece(const TransformJob& job, int pass, int32_t piece) {
  float* const v = job.v;
  const float* const table = job.table;
  switch (pass) {
    case 0: {
      const int32_t tiles = kMiddle / kTilePieces;
      PermuteAndFirstStages(v, table, *job.reversal, job.inverse, piece * tiles, (piece + 1) * tiles);
      break;
    }
    case 1: {
      // The last stage of the blocks runs on kLastStageBlocks blocks at
      // once, so that each of its factors, which differ from group to group,
      // serves several groups.
      const int32_t region = piece * kLastStageBlocks * kBlockSize;
      for (int32_t first = region; first < region + kLastStageBlocks * kBlockSize; first += kBlockSize) {
        for (int32_t span = 8; span < kRegionSpan; span *= 2) Stage(v, table, span, first, kBlockSize);
      }
      for (int32_t span = kRegionSpan; span < kBlockSize; span *= 2) {
        Stage(v, table, span, region, kLastStageBlocks * kBlockSize);
      }
      break;
    }
    case 2: {
      const int32_t block = (piece / kRegisterSlices) * 8 * kBlockSize;
      const int32_t slice = kBlockSize / kRegisterSlices;
      const int32_t first = (piece % kRegisterSlices) * slice;
      ThreeStages(v, table, kBlockSize, false, false, block, first, first + slice);
      break;
    }
    default: {
      const int32_t slice = 8 * kBlockSize / kLastPassSlices;
      ThreeStages(v, table, 8 * kBlockSize, true, job.inverse, 0, piece * slice, (piece + 1) * slice);
      break;
    }
  }
}

// A thread waits for the pass's last pieces spinning a little (they are
// short), then asleep: a thread that holds a piece may have lost its core.
void WaitForPass(TransformJob& job, int pass) {
  for (int spins = 0; spins < 2000; ++spins) {
    if (job.done[pass].load(std::memory_order_acquire) == kPieces[pass]) return;
    _mm_pause();
  }
  for (int32_t seen = job.done[pass].load(std::memory_order_acquire); seen < kPieces[pass];
       seen = job.done[pass].load(std::memory_order_acquire)) {
    AwaitChange(job.done[pass], seen);
  }
}

S2I_VECTOR void WorkOnTransform(TransformJob& job) {
  for (int pass = 0; pass < kPasses; ++pass) {
    if (pass > 0) WaitForPass(job, pass - 1);
    for (;;) {
      const int32_t piece = job.next[pass].fetch_add(1, std::memory_order_relaxed);
      if (piece >= kPieces[pass]) break;
      RunPiece(job, pass, piece);
      if (job.done[pass].fetch_add(1, std::memory_order_release) + 1 == kPieces[pass]) WakeAllWaiters(job.done[pass]);
    }
  }
}

}  // namespace

bool VectorKernelsAvailable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

void TransformVector(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                     const BitReverseTable& reversal, bool inverse, unsigned threads) {
  TransformJob job;
  job.v = buffer.element;
  job.table = twiddles.element;
  job.reversal = &reversal;
  job.inverse = inverse;
  for (int pass = 0; pass < kPasses; ++pass) {
    job.next[pass].store(0, std::memory_order_relaxed);
    job.done[pass].store(0, std::memory_order_relaxed);
  }
  if (threads > kMostThreads) threads = kMostThreads;
  // Helpers that get no thread are left out: the caller takes every piece
  // they would have taken.
  auto help = [&job] { WorkOnTransform(job); };
  Task helpers[kMostThreads];
  for (unsigned t = 1; t < threads; ++t) {
    if (!StartTaskThread(helpers[t], help)) break;
  }
  WorkOnTransform(job);
  WaitForPass(job, kPasses - 1);
  for (unsigned t = 1; t < threads; ++t) AwaitTask(helpers[t]);
}

#endif  // SPECTRUM2IQ_VECTOR_KERNELS
