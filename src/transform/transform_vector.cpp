// The transform with AVX2 and FMA, chosen at run time.
//
// Layout: four complex values (eight binary32, interleaved) per __m256. The
// rotated value t = W * b is formed in binary64 lanes: the products are
// exact there, the sum or difference rounds once, and d is rounded to binary32. RoundExtendedSum
// explains why that equals the extended evaluation unless d is a binary32
// midpoint; lanes that might be one are found with a cheap bit test and
// redone in scalar code. The four additions and subtractions of the
// butterfly are single binary32 operations, as in the literal kernel.
//
// Order: butterflies of one stage are independent, so the stages run in
// blocks that stay in the first-level cache (stages of span 1 to 2^11 on
// blocks of 2^12 values), and the last six stages run three at a time on
// sets of eight values held in registers. The half swap of the inverse procedure is
// folded into the first stage (value 2g and 2g + 1 trade roles), and the two
// conjugations into the permutation and the last stores. Each butterfly
// still sees exactly the operands of the plain loops.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "transform/transform_kernels.h"

#define S2I_VECTOR __attribute__((target("avx2,fma")))

namespace {

constexpr int32_t kBlockBits = 12;
constexpr int32_t kBlockSize = int32_t{1} << kBlockBits;

// Factors of four butterflies, real and imaginary parts each spread over
// both lanes of a complex value.
struct Factors {
  __m256d real01, imag01, real23, imag23;
};

S2I_VECTOR inline Factors MakeFactors(__m256 w) {
  const __m256d w01 = _mm256_cvtps_pd(_mm256_castps256_ps128(w));
  const __m256d w23 = _mm256_cvtps_pd(_mm256_extractf128_ps(w, 1));
  return {_mm256_permute_pd(w01, 0x0), _mm256_permute_pd(w01, 0xF), _mm256_permute_pd(w23, 0x0),
          _mm256_permute_pd(w23, 0xF)};
}

// Factors W_k, W_(k+step), W_(k+2 step), W_(k+3 step). Each half is
// gathered as binary32 pairs and widened on its own, so no lane crossing is
// needed.
S2I_VECTOR inline Factors LoadFactors(const float* table, int32_t k, int32_t step) {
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
S2I_VECTOR __attribute__((noinline, cold)) __m256 RotateScalar(__m256 b, const Factors& w) {
  alignas(32) float part[8];
  alignas(32) double real[8];
  alignas(32) double imag[8];
  alignas(32) float out[8];
  _mm256_store_ps(part, b);
  _mm256_store_pd(real, w.real01);
  _mm256_store_pd(real + 4, w.real23);
  _mm256_store_pd(imag, w.imag01);
  _mm256_store_pd(imag + 4, w.imag23);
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
// decides for the finite range, plus huge values with the midpoint pattern,
// plus NaN.
S2I_VECTOR inline __m256i MidpointLanes(__m256d d) {
  const __m256i bits = _mm256_and_si256(_mm256_castpd_si256(d),
                                        _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m256i normal = _mm256_cmpeq_epi64(_mm256_and_si256(bits, _mm256_set1_epi64x(0x1FFFFFFF)),
                                            _mm256_set1_epi64x(0x10000000));
  const __m256i tiny = _mm256_and_si256(
      _mm256_cmpgt_epi64(_mm256_set1_epi64x(0x3810000000000000ll), bits),
      _mm256_cmpgt_epi64(bits, _mm256_setzero_si256()));
  const __m256i clear28 = _mm256_cmpeq_epi64(
      _mm256_and_si256(bits, _mm256_set1_epi64x(0x0FFFFFFF)), _mm256_setzero_si256());
  const __m256i nan = _mm256_cmpgt_epi64(bits, _mm256_set1_epi64x(0x7FF0000000000000ll));
  return _mm256_or_si256(_mm256_or_si256(normal, nan), _mm256_and_si256(tiny, clear28));
}

// The wide sums d01, d23 of t = W * b for b widened to binary64 halves b01,
// b23. True when some lane may be a midpoint (or NaN), so that the caller
// must take the scalar evaluation.
S2I_VECTOR inline bool WideSums(__m256d b01, __m256d b23, const Factors& w, __m256d& d01,
                                __m256d& d23) {
  // Even lanes wr*br - wi*bi, odd lanes wr*bi + wi*br; both products exact,
  // so the fused form rounds the exact sum once, as a product and an
  // addition would. It flips the sign of a NaN addend, though, where the
  // extended subtraction keeps it: lanes holding the default NaN (the only
  // NaN the transform creates) take the scalar path.
  d01 = _mm256_fmaddsub_pd(w.real01, b01, _mm256_mul_pd(w.imag01, _mm256_permute_pd(b01, 0x5)));
  d23 = _mm256_fmaddsub_pd(w.real23, b23, _mm256_mul_pd(w.imag23, _mm256_permute_pd(b23, 0x5)));
  // Every midpoint, and the default NaN, has its 28 lowest binary64 fraction bits clear; gather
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
S2I_VECTOR inline __m256 Rotate(__m256 b, const Factors& w) {
  __m256d d01, d23;
  if (WideSums(_mm256_cvtps_pd(_mm256_castps256_ps128(b)),
               _mm256_cvtps_pd(_mm256_extractf128_ps(b, 1)), w, d01, d23)) {
    return RotateScalar(b, w);
  }
  return _mm256_set_m128(_mm256_cvtpd_ps(d23), _mm256_cvtpd_ps(d01));
}

// The butterfly on four values at pa and four at pb, in memory: b is widened
// straight from memory and each half of t is combined with its half of a,
// so no value crosses between the two 128-bit lanes.
S2I_VECTOR inline void ButterflyInMemory(float* pa, float* pb, const Factors& w) {
  __m256d d01, d23;
  __m128 t01, t23;
  if (__builtin_expect(WideSums(_mm256_cvtps_pd(_mm_load_ps(pb)),
                                _mm256_cvtps_pd(_mm_load_ps(pb + 4)), w, d01, d23), 0)) {
    const __m256 t = RotateScalar(_mm256_load_ps(pb), w);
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
  _mm_store_ps(pa, _mm_add_ps(t01, a01));
  _mm_store_ps(pa + 4, _mm_add_ps(t23, a23));
}

S2I_VECTOR inline void Butterfly(__m256& a, __m256& b, const Factors& w) {
  const __m256 t = Rotate(b, w);
  b = _mm256_sub_ps(a, t);
  a = _mm256_add_ps(t, a);
}

S2I_VECTOR inline __m256 AsVector(__m256d x) { return _mm256_castpd_ps(x); }
S2I_VECTOR inline __m256d AsPairs(__m256 x) { return _mm256_castps_pd(x); }

// t = W_0 * b for W_0 = (1, -0), four complex values, in binary32. Each
// product has a binary32 operand of 1 or -0, so it is exact in binary32;
// each sum adds a signed zero (or yields NaN), so it is exact as well and no
// midpoint can arise. The operations are those of the wide evaluation,
// operand for operand, so zero signs and infinities come out the same
// ((-0) * inf is the default NaN; b - (+-0) keeps or clears a zero's sign as
// the wide sum does). Which of two NaN operands a sum passes on is a matter
// of operand order, so vectors holding a NaN take the general kernel, which
// settles that as before.
S2I_VECTOR inline __m256 RotateUnit(__m256 b, const Factors& w0) {
  if (__builtin_expect(!_mm256_testz_ps(_mm256_cmp_ps(b, b, _CMP_UNORD_Q),
                                        _mm256_cmp_ps(b, b, _CMP_UNORD_Q)), 0)) {
    return Rotate(b, w0);
  }
  const __m256 minusZero = _mm256_set1_ps(-0.0f);
  // Even lanes 1 * br - (-0) * bi, odd lanes 1 * bi + (-0) * br; 1 * b is b
  // itself once NaN is excluded.
  return _mm256_addsub_ps(b, _mm256_mul_ps(minusZero, _mm256_permute_ps(b, 0xB1)));
}

S2I_VECTOR inline void ButterflyUnit(__m256& a, __m256& b, const Factors& w0) {
  const __m256 t = RotateUnit(b, w0);
  b = _mm256_sub_ps(a, t);
  a = _mm256_add_ps(t, a);
}

// True when the table's W_0 is (1, -0), as BuildTwiddleTable makes it.
inline bool UnitFactorIsExact(const float* table) {
  uint64_t bits = 0;
  std::memcpy(&bits, table, sizeof bits);
  return bits == 0x800000003F800000ull;
}

// Stages of span 1 and 2 on values [first, first + count), eight at a time.
// With swapHalves, values 2g and 2g + 1 enter the first stage exchanged.
S2I_VECTOR __attribute__((noinline)) void FirstTwoStages(float* v, const float* table, int32_t first, int32_t count,
                               bool swapHalves) {
  const Factors w0 = LoadFactors(table, 0, 0);
  const bool unitShortcut = UnitFactorIsExact(table);
  const Factors w02 = MakeFactors(_mm256_setr_ps(table[0], table[1], table[kTransformSize / 2],
                                                 table[kTransformSize / 2 + 1], table[0], table[1],
                                                 table[kTransformSize / 2],
                                                 table[kTransformSize / 2 + 1]));
  for (int32_t i = first; i < first + count; i += 8) {
    const __m256d x = _mm256_load_pd(reinterpret_cast<const double*>(v + 2 * i));
    const __m256d y = _mm256_load_pd(reinterpret_cast<const double*>(v + 2 * i + 8));
    // Span 1: pairs (0,1), (2,3) of x and of y; all with W_0.
    const __m256d even = _mm256_unpacklo_pd(x, y);
    const __m256d odd = _mm256_unpackhi_pd(x, y);
    __m256 a = AsVector(swapHalves ? odd : even);
    __m256 b = AsVector(swapHalves ? even : odd);
    if (unitShortcut) {
      ButterflyUnit(a, b, w0);
    } else {
      Butterfly(a, b, w0);
    }
    const __m256d x1 = _mm256_unpacklo_pd(AsPairs(a), AsPairs(b));
    const __m256d y1 = _mm256_unpackhi_pd(AsPairs(a), AsPairs(b));
    // Span 2: pairs (0,2) with W_0 and (1,3) with W_(N/4), in x and in y.
    a = AsVector(_mm256_permute2f128_pd(x1, y1, 0x20));
    b = AsVector(_mm256_permute2f128_pd(x1, y1, 0x31));
    Butterfly(a, b, w02);
    _mm256_store_pd(reinterpret_cast<double*>(v + 2 * i),
                    _mm256_permute2f128_pd(AsPairs(a), AsPairs(b), 0x20));
    _mm256_store_pd(reinterpret_cast<double*>(v + 2 * i + 8),
                    _mm256_permute2f128_pd(AsPairs(a), AsPairs(b), 0x31));
  }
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

// Three stages, of span L, 2L and 4L, on the eight values i + m L
// (m = 0..7) of each block of 8L values, for four consecutive i at a time.
// With conjugate, the results are stored conjugated.
S2I_VECTOR __attribute__((noinline)) void ThreeStages(float* v, const float* table, int32_t span,
                                                      bool conjugate) {
  const int32_t step = kTransformSize / (2 * span);
  const __m256 sign = _mm256_castsi256_ps(
      _mm256_set1_epi64x(static_cast<long long>(conjugate ? 0x8000000000000000ull : 0)));
  for (int32_t block = 0; block < kTransformSize; block += 8 * span) {
    for (int32_t i = 0; i < span; i += 4) {
      float* base = v + 2 * (block + i);
      __m256 x[8];
      for (int m = 0; m < 8; ++m) x[m] = _mm256_load_ps(base + 2 * m * span);
      const Factors w1 = LoadFactors(table, i * step, step);
      Butterfly(x[0], x[1], w1);
      Butterfly(x[2], x[3], w1);
      Butterfly(x[4], x[5], w1);
      Butterfly(x[6], x[7], w1);
      const Factors w2a = LoadFactors(table, i * (step / 2), step / 2);
      const Factors w2b = LoadFactors(table, (i + span) * (step / 2), step / 2);
      Butterfly(x[0], x[2], w2a);
      Butterfly(x[4], x[6], w2a);
      Butterfly(x[1], x[3], w2b);
      Butterfly(x[5], x[7], w2b);
      for (int m = 0; m < 4; ++m) {
        const Factors w3 = LoadFactors(table, (i + m * span) * (step / 4), step / 4);
        Butterfly(x[m], x[m + 4], w3);
      }
      for (int m = 0; m < 8; ++m) _mm256_store_ps(base + 2 * m * span, _mm256_xor_ps(x[m], sign));
    }
  }
}

// Bit-reverse permutation by the table; with conjugate, every value is also
// conjugated once (when it is moved, or in place when it stays). The pairs
// are visited in tiles: index (t, m, b) with 3-bit t and b and 12-bit m
// pairs with (rev b, rev m, rev t), so the eight indices of one t and m share
// a cache line, and so do their partners. Each pair is exchanged once, as
// the ascending loop would.
__attribute__((noinline)) void Permute(float* v, const BitReverseTable& reversal, bool conjugate) {
  const uint64_t flip = conjugate ? uint64_t{1} << 63 : 0;
  constexpr int32_t kEdge = 8;
  constexpr int32_t kMiddle = kTransformSize / (kEdge * kEdge);
  for (int32_t m = 0; m < kMiddle; ++m) {
    const int32_t mirror = (reversal.entry[m * kEdge] / kEdge) % kMiddle;
    if (mirror < m) continue;
    for (int32_t t = 0; t < kEdge; ++t) {
      const int32_t row = t * kMiddle * kEdge + m * kEdge;
      for (int32_t b = 0; b < kEdge; ++b) {
        const int32_t i = row + b;
        const int32_t j = reversal.entry[i];
        if (mirror == m && j > i) continue;
        uint64_t vi = 0;
        uint64_t vj = 0;
        std::memcpy(&vi, v + 2 * i, sizeof vi);
        std::memcpy(&vj, v + 2 * j, sizeof vj);
        vi ^= flip;
        vj ^= flip;
        std::memcpy(v + 2 * i, &vj, sizeof vj);
        if (j != i) std::memcpy(v + 2 * j, &vi, sizeof vi);
      }
    }
  }
}

}  // namespace

bool VectorKernelsAvailable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

S2I_VECTOR void ButterfliesVector(float* a, float* b, const float* w, int32_t count) {
  for (int32_t n = 0; n < count; n += 4) {
    __m256 va = _mm256_loadu_ps(a + 2 * n);
    __m256 vb = _mm256_loadu_ps(b + 2 * n);
    Butterfly(va, vb, MakeFactors(_mm256_loadu_ps(w + 2 * n)));
    _mm256_storeu_ps(a + 2 * n, va);
    _mm256_storeu_ps(b + 2 * n, vb);
  }
}

S2I_VECTOR void ButterfliesUnitVector(float* a, float* b, int32_t count) {
  const float unit[2] = {1.0f, -0.0f};
  const Factors w0 = LoadFactors(unit, 0, 0);
  for (int32_t n = 0; n < count; n += 4) {
    __m256 va = _mm256_loadu_ps(a + 2 * n);
    __m256 vb = _mm256_loadu_ps(b + 2 * n);
    ButterflyUnit(va, vb, w0);
    _mm256_storeu_ps(a + 2 * n, va);
    _mm256_storeu_ps(b + 2 * n, vb);
  }
}

S2I_VECTOR void TransformVector(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                                const BitReverseTable& reversal, bool inverse) {
  float* v = buffer.element;
  const float* table = twiddles.element;
  Permute(v, reversal, inverse);
  for (int32_t first = 0; first < kTransformSize; first += kBlockSize) {
    FirstTwoStages(v, table, first, kBlockSize, inverse);
    for (int32_t span = 4; span < kBlockSize; span *= 2) Stage(v, table, span, first, kBlockSize);
  }
  ThreeStages(v, table, kBlockSize, false);
  ThreeStages(v, table, 8 * kBlockSize, inverse);
}
