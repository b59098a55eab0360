// The inverse procedure and the forward transform: the signal for telling
// spectra, signs of zeros included, and the fast paths against the literal
// path bit for bit on random and adversarial spectra.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "support/test_support.h"
#include "transform/transform.h"
#include "transform/transform_blocked.h"
#include "transform/transform_internal.h"
#include "transform/transform_kernels.h"
#include "transform/transform_plain.h"
#include "transform/built_tables.h"

namespace {

constexpr int32_t kN = kTransformSize;

class TransformTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    twiddles_ = &Tables().twiddles;
    reversal_ = &Tables().reversal;
  }

  void SetUp() override {
    buffer_ = std::make_unique<ComplexBuffer>();
    std::memset(buffer_.get(), 0, sizeof(ComplexBuffer));
  }

  void Set(int32_t index, float re, float im) {
    buffer_->element[2 * index] = re;
    buffer_->element[2 * index + 1] = im;
  }
  uint32_t Re(int32_t n) const { return std::bit_cast<uint32_t>(buffer_->element[2 * n]); }
  uint32_t Im(int32_t n) const { return std::bit_cast<uint32_t>(buffer_->element[2 * n + 1]); }

  // Runs InverseTransform on the buffer, after checking on copies that it,
  // the blocked loops and the 128-bit kernels give the bits of the exact
  // plain path, and the
  // literal plain and blocked loops too where long double is the x87
  // format.
  void Invert() {
    auto exact = std::make_unique<ComplexBuffer>(*buffer_);
    InverseTransformExact(*exact, *twiddles_, *reversal_);
    auto blocked = std::make_unique<ComplexBuffer>(*buffer_);
    InverseTransformBlocked(*blocked, *twiddles_, *reversal_, ButterflyExact);
    ExpectSameBits(*exact, *blocked, "exact blocked path");
    if (kLiteralKernelIsExtended) {
      auto literal = std::make_unique<ComplexBuffer>(*buffer_);
      InverseTransformLiteral(*literal, *twiddles_, *reversal_);
      ExpectSameBits(*literal, *exact, "exact plain path");
      *literal = *buffer_;
      InverseTransformBlocked(*literal, *twiddles_, *reversal_, ButterflyLiteral);
      ExpectSameBits(*exact, *literal, "literal blocked path");
    }
#if defined(SPECTRUM2IQ_PAIR_KERNELS)
    auto pairs = std::make_unique<ComplexBuffer>(*buffer_);
    TransformPairs(*pairs, *twiddles_, *reversal_, true);
    ExpectSameBits(*exact, *pairs, "128-bit kernels");
#endif
    InverseTransform(*buffer_, *twiddles_, *reversal_, 4);
    ExpectSameBits(*exact, *buffer_, "product path");
  }

  static bool VectorPathRuns() {
#if defined(SPECTRUM2IQ_VECTOR_KERNELS)
    return VectorKernelsAvailable();
#else
    return false;
#endif
  }

  static void ExpectSameBits(const ComplexBuffer& expected, const ComplexBuffer& actual,
                             const std::string& what) {
    int32_t differing = 0;
    for (int32_t e = 0; e < 2 * kN; ++e) {
      if (std::bit_cast<uint32_t>(expected.element[e]) != std::bit_cast<uint32_t>(actual.element[e])) {
        if (++differing <= 5) {
          ADD_FAILURE() << what << ": element " << e << " is 0x" << std::hex
                        << std::bit_cast<uint32_t>(actual.element[e]) << ", expected 0x"
                        << std::bit_cast<uint32_t>(expected.element[e]);
        }
      }
    }
    EXPECT_EQ(differing, 0) << what;
  }

  static const TwiddleTable* twiddles_;
  static const BitReverseTable* reversal_;
  std::unique_ptr<ComplexBuffer> buffer_;
};

const TwiddleTable* TransformTest::twiddles_ = nullptr;
const BitReverseTable* TransformTest::reversal_ = nullptr;

constexpr uint32_t kPlusZero = 0x00000000u;
constexpr uint32_t kMinusZero = 0x80000000u;

TEST_F(TransformTest, ZeroSpectrumGivesZerosWithFixedSigns) {
  Invert();
  for (int32_t n = 0; n < kN; ++n) {
    ASSERT_EQ(Re(n), kPlusZero) << n;
    ASSERT_EQ(Im(n), n == 0 ? kPlusZero : kMinusZero) << n;
  }
}

struct LoneValue {
  float re, im;
};

const LoneValue kNonZeroValues[] = {{1.5f, -2.25f}, {-7.0f, 1e30f}, {1e-40f, 3.0f}, {-0.1f, -0.2f}};

TEST_F(TransformTest, LoneValueAtZeroFrequencyIsConstant) {
  for (const LoneValue& c : kNonZeroValues) {
    SetUp();
    Set(kN / 2, c.re, c.im);
    Invert();
    for (int32_t n = 0; n < kN; ++n) {
      ASSERT_EQ(Re(n), std::bit_cast<uint32_t>(c.re)) << n;
      ASSERT_EQ(Im(n), std::bit_cast<uint32_t>(c.im)) << n;
    }
  }
}

TEST_F(TransformTest, LoneValueAtIndexZeroAlternatesInSign) {
  for (const LoneValue& c : kNonZeroValues) {
    SetUp();
    Set(0, c.re, c.im);
    Invert();
    for (int32_t n = 0; n < kN; ++n) {
      const float sign = (n % 2 == 0) ? 1.0f : -1.0f;
      ASSERT_EQ(Re(n), std::bit_cast<uint32_t>(sign * c.re)) << n;
      ASSERT_EQ(Im(n), std::bit_cast<uint32_t>(sign * c.im)) << n;
    }
  }
}

// A lone value with a zero part. Its copies spread through the stages while
// the factors multiply only zeros, so each zero sign follows from the sums
// of zeros alone (x + y is -0 only when both are -0; x - y only when x is
// -0 and y is +0):
// - at index N/2 the value sits at position 0 of the permuted buffer, on
//   the side that takes t + a in every stage, and its copy goes to i + L.
//   Its rotated partners have real part +0 throughout, so a real -0 is
//   replaced by +0 where it stays and carried where it is copied: after 18
//   stages it survives only at position N - 1. An imaginary +0 (from an
//   input -0 after the first conjugation) can never turn into -0: every
//   copy ends +0, and the final conjugation makes all of them -0, value 0
//   included.
// - at index 0 the value reaches position 1, and the first butterfly turns
//   an input imaginary -0 into +0 at position 0 and -0 at position 1. That
//   -0 stays where the partner's t is -0 (the factor's real part is
//   negative, i >= L/2) and moves to i + L otherwise, so it walks
//   1, 5, 21, ..., 87381 = 0x15555; the final conjugation leaves +0 there
//   and -0 everywhere else.
// - with +0 parts, or a real -0 at index 0, the signs are those of the
//   zero spectrum.
struct ZeroPartCase {
  const char* name;
  int32_t index;
  float re, im;
  int32_t realMinusZeroAt;  // the one n whose real zero is -0, or -1
  int32_t imagPlusZeroAt;   // the one n whose imaginary zero is +0, or -1
};

const ZeroPartCase kZeroPartCases[] = {
    {"(-0, 1) at N/2", kN / 2, -0.0f, 1.0f, kN - 1, -1},
    {"(-0, -2.5) at N/2", kN / 2, -0.0f, -2.5f, kN - 1, -1},
    {"(1, -0) at N/2", kN / 2, 1.0f, -0.0f, -1, -1},
    {"(-0, -0) at N/2", kN / 2, -0.0f, -0.0f, kN - 1, -1},
    {"(+0, 1) at N/2", kN / 2, 0.0f, 1.0f, -1, -1},
    {"(1, +0) at N/2", kN / 2, 1.0f, 0.0f, -1, 0},
    {"(3, -0) at 0", 0, 3.0f, -0.0f, -1, 87381},
    {"(-3, -0) at 0", 0, -3.0f, -0.0f, -1, 87381},
    {"(-0, 2) at 0", 0, -0.0f, 2.0f, -1, -1},
    {"(-0, -0) at 0", 0, -0.0f, -0.0f, -1, 87381},
    {"(3, +0) at 0", 0, 3.0f, 0.0f, -1, 0},
};

TEST_F(TransformTest, LoneValueWithZeroPartGivesDerivedZeroSigns) {
  for (const ZeroPartCase& c : kZeroPartCases) {
    SetUp();
    Set(c.index, c.re, c.im);
    Invert();
    for (int32_t n = 0; n < kN; ++n) {
      const float sign = (c.index == 0 && n % 2 == 1) ? -1.0f : 1.0f;
      const uint32_t re =
          c.re == 0.0f ? (n == c.realMinusZeroAt ? kMinusZero : kPlusZero) : std::bit_cast<uint32_t>(sign * c.re);
      const uint32_t im =
          c.im == 0.0f ? (n == c.imagPlusZeroAt ? kPlusZero : kMinusZero) : std::bit_cast<uint32_t>(sign * c.im);
      ASSERT_EQ(Re(n), re) << c.name << " n = " << n;
      ASSERT_EQ(Im(n), im) << c.name << " n = " << n;
    }
  }
}

TEST_F(TransformTest, UnitValueAboveCentreGivesConjugatedFactors) {
  Set(kN / 2 + 1, 1.0f, 0.0f);
  Invert();
  const float* w = twiddles_->element;
  for (int32_t n = 0; n < kN / 2; ++n) {
    ASSERT_EQ(Re(n), std::bit_cast<uint32_t>(w[2 * n])) << n;
    ASSERT_EQ(Im(n), std::bit_cast<uint32_t>(-w[2 * n + 1])) << n;
    ASSERT_EQ(Re(n + kN / 2), std::bit_cast<uint32_t>(-w[2 * n])) << n;
    ASSERT_EQ(Im(n + kN / 2), std::bit_cast<uint32_t>(w[2 * n + 1])) << n;
  }
  EXPECT_EQ(Re(0), 0x3F800000u);
  EXPECT_EQ(Im(0), kPlusZero);
  EXPECT_EQ(Re(kN / 4), 0xB33BBD2Eu);
  EXPECT_EQ(Im(kN / 4), 0x3F800000u);
  EXPECT_EQ(Re(kN / 2), 0xBF800000u);
  EXPECT_EQ(Im(kN / 2), kMinusZero);
}

TEST_F(TransformTest, ConstantRealSpectrumSumsToNTimesTheValueAtValueZero) {
  const float c = 1e30f;
  for (int32_t m = 0; m < kN; ++m) Set(m, c, 0.0f);
  Invert();
  EXPECT_EQ(buffer_->element[0], c * static_cast<float>(kN));
  EXPECT_NEAR(buffer_->element[0], 2.62144004e35f, 1e29f);
  EXPECT_EQ(Im(0), kPlusZero);
}

TEST_F(TransformTest, ConstantSpectrumBeyondTheRangeGivesNaNAtValueZero) {
  for (int32_t m = 0; m < kN; ++m) Set(m, 1e34f, 0.0f);
  Invert();
  EXPECT_TRUE(std::isnan(buffer_->element[0]));
  EXPECT_TRUE(std::isnan(buffer_->element[1]));
}

TEST_F(TransformTest, ForwardTransformMatchesThePlainPath) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (float& e : buffer_->element) e = uniform(rng);
  auto literal = std::make_unique<ComplexBuffer>(*buffer_);
  if (kLiteralKernelIsExtended) {
    ForwardTransformLiteral(*literal, *twiddles_, *reversal_);
  } else {
    ForwardTransformExact(*literal, *twiddles_, *reversal_);
  }
  auto blocked = std::make_unique<ComplexBuffer>(*buffer_);
  ForwardTransformBlocked(*blocked, *twiddles_, *reversal_, kLiteralKernelIsExtended ? ButterflyLiteral : ButterflyExact);
  ExpectSameBits(*literal, *blocked, "blocked forward transform");
#if defined(SPECTRUM2IQ_PAIR_KERNELS)
  auto pairs = std::make_unique<ComplexBuffer>(*buffer_);
  TransformPairs(*pairs, *twiddles_, *reversal_, false);
  ExpectSameBits(*literal, *pairs, "128-bit forward transform");
#endif
  ForwardTransform(*buffer_, *twiddles_, *reversal_, 4);
  ExpectSameBits(*literal, *buffer_, "forward transform");
}

enum class Profile { kUniform, kDecimal, kFullRange, kTiny, kSparse, kHuge };

float Draw(Profile profile, std::mt19937_64& rng) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<double> digits(-999999.0, 999999.0);
  switch (profile) {
    case Profile::kUniform:
      return unit(rng);
    case Profile::kDecimal:  // values as a text file holds them: six digits
      return static_cast<float>(std::round(digits(rng)) * 1e-6);
    case Profile::kFullRange:
      return std::ldexp(unit(rng), std::uniform_int_distribution<int>(-148, 128)(rng));
    case Profile::kTiny:  // subnormal and barely normal
      return std::ldexp(unit(rng), std::uniform_int_distribution<int>(-148, -118)(rng));
    case Profile::kSparse: {
      const uint64_t pick = rng() % 16;
      if (pick == 0) return unit(rng) * 1e3f;
      return (pick & 1) ? -0.0f : 0.0f;
    }
    case Profile::kHuge:  // partial sums overflow: infinities and NaN
      return std::ldexp(unit(rng), std::uniform_int_distribution<int>(100, 128)(rng));
  }
  return 0.0f;
}

TEST_F(TransformTest, FastPathMatchesTheLiteralPathOnRandomSpectra) {
  const Profile profiles[] = {Profile::kUniform, Profile::kDecimal, Profile::kFullRange,
                              Profile::kTiny,    Profile::kSparse,  Profile::kHuge};
  for (Profile profile : profiles) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE("profile " + std::to_string(static_cast<int>(profile)) + " seed " +
                   std::to_string(seed));
      SetUp();
      std::mt19937_64 rng(seed * 1000003 + static_cast<uint64_t>(profile));
      for (float& e : buffer_->element) e = Draw(profile, rng);
      Invert();
    }
  }
}

// The 128-bit kernels' forward transform on spectra that send many vectors
// to the repair (sparse zeros, overflow, subnormal sums, a midpoint); the
// inverse procedure's runs are in every Invert().
#if defined(SPECTRUM2IQ_PAIR_KERNELS)
TEST_F(TransformTest, PairKernelsForwardMatchesThePlainPathOnAdversarialSpectra) {
  const Profile profiles[] = {Profile::kFullRange, Profile::kTiny, Profile::kSparse, Profile::kHuge};
  for (Profile profile : profiles) {
    SCOPED_TRACE("profile " + std::to_string(static_cast<int>(profile)));
    std::mt19937_64 rng(91 + static_cast<uint64_t>(profile));
    for (float& e : buffer_->element) e = Draw(profile, rng);
    buffer_->element[2 * (kN / 2 + 1)] = 1.5f;
    buffer_->element[2 * (kN / 2 + 1) + 1] = 0x1p-58f;
    auto exact = std::make_unique<ComplexBuffer>(*buffer_);
    ForwardTransformExact(*exact, *twiddles_, *reversal_);
    TransformPairs(*buffer_, *twiddles_, *reversal_, false);
    ExpectSameBits(*exact, *buffer_, "128-bit forward transform");
  }
}
#endif

// The vector path splits each pass into pieces that threads take as they
// come: any number of threads gives the literal path's bits, on spectra
// that send many vectors to the repair (sparse zeros, overflow, midpoints)
// as well as on plain ones.
#if defined(SPECTRUM2IQ_VECTOR_KERNELS)
TEST_F(TransformTest, VectorPathGivesTheSameBitsOnAnyNumberOfThreads) {
  if (!VectorKernelsAvailable()) GTEST_SKIP() << "no AVX2 and FMA here";
  const Profile profiles[] = {Profile::kUniform, Profile::kSparse, Profile::kHuge, Profile::kTiny};
  for (Profile profile : profiles) {
    for (bool inverse : {true, false}) {
      SCOPED_TRACE("profile " + std::to_string(static_cast<int>(profile)) +
                   (inverse ? " inverse" : " forward"));
      std::mt19937_64 rng(77 + static_cast<uint64_t>(profile));
      auto input = std::make_unique<ComplexBuffer>();
      for (float& e : input->element) e = Draw(profile, rng);
      // A midpoint case on top: a lone value above the centre.
      input->element[2 * (kN / 2 + 1)] = 1.5f;
      input->element[2 * (kN / 2 + 1) + 1] = 0x1p-58f;
      auto literal = std::make_unique<ComplexBuffer>(*input);
      if (inverse) {
        InverseTransformLiteral(*literal, *twiddles_, *reversal_);
      } else {
        ForwardTransformLiteral(*literal, *twiddles_, *reversal_);
      }
      for (unsigned threads = 1; threads <= 4; ++threads) {
        auto fast = std::make_unique<ComplexBuffer>(*input);
        TransformVector(*fast, *twiddles_, *reversal_, inverse, threads);
        ExpectSameBits(*literal, *fast, std::to_string(threads) + " threads");
      }
    }
  }
}
#endif

// A lone value c at index N/2 + 1 reaches the last stage unchanged (as
// (cr, -ci)) in the upper half, against zeros, so that stage's rotated
// values t_k = W_k (cr, -ci) become the outputs. With cr of few bits and a
// tiny ci, many t_k fall on or next to binary32 midpoints; the search keeps
// the candidates where binary64 alone would round most often differently.
TEST_F(TransformTest, FastPathMatchesTheLiteralPathWhereLastStageSumsSitOnMidpoints) {
  const float reals[] = {1.5f, 1.25f, 3.0f * 0x1p-20f, 0.75f, -1.5f};
  const float imags[] = {0x1p-58f, 0x1p-60f, -0x1.8p-61f, 0x1p-63f, 0x1.4p-56f};
  const float* w = twiddles_->element;
  int32_t binary64Differs = 0;
  for (float cr : reals) {
    for (float ci : imags) {
      // Count the rotated values whose binary64 sum is a midpoint.
      int32_t midpoints = 0;
      for (int32_t k = 0; k < kN / 2; ++k) {
        const double wr = w[2 * k];
        const double wi = w[2 * k + 1];
        midpoints += IsSingleMidpoint(wr * cr - wi * -static_cast<double>(ci));
        midpoints += IsSingleMidpoint(wr * -static_cast<double>(ci) + wi * cr);
      }
      if (midpoints < 100) continue;
      SCOPED_TRACE("c = (" + std::to_string(cr) + ", " + std::to_string(ci) + ")");
      SetUp();
      Set(kN / 2 + 1, cr, ci);
      Invert();
      // The outputs of the lower half are conj(t_k): compare with binary64
      // alone to see that the case is telling.
      for (int32_t k = 0; k < kN / 2; ++k) {
        const double wr = w[2 * k];
        const double wi = w[2 * k + 1];
        const float naive = static_cast<float>(wr * cr - wi * -static_cast<double>(ci));
        binary64Differs += std::bit_cast<uint32_t>(naive) != Re(k);
      }
    }
  }
  EXPECT_GT(binary64Differs, 1000);
}

}  // namespace

namespace {

// A lone value c at permuted position L (spectrum index BR(L)) is copied
// unchanged to positions L .. 2L - 1 by the stages before span L, meets
// zeros there, and the stage of span L turns it into t_i = W_(i N / 2L) c
// at position i and -t_i at i + L, which the later stages keep. So every
// stage's kernel, the first three of the tiles, the blocked ones, both
// register passes, shows its rotated values in the forward transform's
// output. With cr of few bits and a tiny ci, many of them sit on binary32
// midpoints.
TEST_F(TransformTest, EveryStageGivesTheExactRotatedValuesOfALoneValue) {
  const float* w = twiddles_->element;
  const float cr = 1.5f;
  const float ci = 0x1p-58f;
  int32_t binary64Differs = 0;
  for (int32_t span = 1; span < kN; span *= 2) {
    for (bool blocked : {false, true}) {
      SCOPED_TRACE("span " + std::to_string(span) + (blocked ? ", blocked loops" : ", product path"));
      SetUp();
      Set(reversal_->entry[span], cr, ci);
      if (blocked) {
        ForwardTransformBlocked(*buffer_, *twiddles_, *reversal_, ButterflyExact);
      } else {
        ForwardTransform(*buffer_, *twiddles_, *reversal_, 4);
      }
      const int32_t step = kN / (2 * span);
      for (int32_t i = 0; i < span; ++i) {
        const double wr = w[2 * i * step];
        const double wi = w[2 * i * step + 1];
        const float tr = RoundExtendedDifference(wr * cr, wi * ci);
        const float ti = RoundExtendedSum(wr * ci, wi * cr);
        ASSERT_EQ(Re(i), std::bit_cast<uint32_t>(tr)) << i;
        ASSERT_EQ(Im(i), std::bit_cast<uint32_t>(ti)) << i;
        ASSERT_EQ(Re(i + span), std::bit_cast<uint32_t>(-tr)) << i;
        ASSERT_EQ(Im(i + span), std::bit_cast<uint32_t>(-ti)) << i;
        binary64Differs += std::bit_cast<uint32_t>(static_cast<float>(wr * cr - wi * ci)) != std::bit_cast<uint32_t>(tr);
      }
    }
  }
  EXPECT_GT(binary64Differs, 1000);
}

bool IsNaN(uint32_t bits) { return (bits & 0x7FFFFFFFu) > 0x7F800000u; }

// Every NaN the transform leaves is the default NaN, whatever NaNs met on
// the way: NaNs of both signs and any payload in the input, and NaNs the
// arithmetic creates from infinities (where the inverse's conjugation makes
// NaNs of both signs meet). After the final conjugation real parts hold
// 0xFFC00000 and imaginary parts 0x7FC00000. Invert() checks that every
// path gives these bits.
TEST_F(TransformTest, EveryNaNIsTheDefaultNaN) {
  struct Case {
    const char* name;
    int32_t index;
    uint32_t re, im;
  };
  const Case cases[] = {
      {"infinity", 5, 0x7F800000u, 0x3F800000u},
      {"infinities of both signs", 77, 0xFF800000u, 0x7F800000u},
      {"positive NaN with payload", 123, 0x7FC12345u, 0x3F800000u},
      {"negative NaN and signalling NaN", 4000, 0xFFC00001u, 0x7F800001u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (float& e : buffer_->element) e = unit(rng);
    buffer_->element[2 * c.index] = std::bit_cast<float>(c.re);
    buffer_->element[2 * c.index + 1] = std::bit_cast<float>(c.im);
    Invert();
    int32_t nans = 0;
    for (int32_t n = 0; n < kN; ++n) {
      if (IsNaN(Re(n))) {
        ASSERT_EQ(Re(n), 0xFFC00000u) << n;
        ++nans;
      }
      if (IsNaN(Im(n))) {
        ASSERT_EQ(Im(n), 0x7FC00000u) << n;
        ++nans;
      }
    }
    EXPECT_GT(nans, kN) << "the case makes NaNs";
  }
}

}  // namespace
