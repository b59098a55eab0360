// The butterfly kernels on crafted operands: sums that sit on or next to a
// binary32 midpoint, where binary64 alone, correct rounding and the
// extended evaluation part ways; subnormal results and overflow; and large
// random operand sets, all compared bit for bit with the literal kernel.
// The vector kernels are reached through the whole transform, as the
// product runs them: the crafted butterfly is the first one of a forward
// transform whose other values are zeros.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "transform/built_tables.h"
#include "transform/transform_kernels.h"
#include "transform/transform_plain.h"

namespace {

// Operands of one butterfly and the value of the rotated real part
// tr = wr*br - wi*bi.
struct Operands {
  float wr, wi, br, bi;
};

// A binary32 midpoint M = wr*br (exact in binary64) and a push
// e = rho * h along M's magnitude, with h = 2^(ilogb(M) - 64) half a 64-bit
// step of M. wi*bi = -e, so tr's exact sum is M + e.
struct MidpointCase {
  const char* name;
  float wr, br;     // their product is the midpoint
  int32_t hSplit;   // h = 2^hSplit * 2^(ilogb(M) - 64 - hSplit), both binary32
};

const MidpointCase kMidpoints[] = {
    // 3 * 5921371 = 17764113 = 2 * 8882056 + 1: the tie goes down to the even 8882056.
    {"normal, even below", 3.0f, 5921371.0f, -20},
    // 3 * 5921373 = 17764119 = 2 * 8882059 + 1: the tie goes up to the even 8882060.
    {"normal, even above", 3.0f, 5921373.0f, -20},
    {"normal, negative", -3.0f, 5921373.0f * 0x1p-60f, -50},
    // (2 * 5 + 1) * 2^-150: between subnormals 5 and 6 times 2^-149.
    {"subnormal", 0.5f, 11 * 0x1p-149f, -106},
    // 2^-150: halfway between 0 and the smallest subnormal; a power of two.
    {"half the smallest subnormal", 0.5f, 0x1p-149f, -107},
    {"half the smallest subnormal, negative", -0.5f, 0x1p-149f, -107},
    // 2^-126 - 2^-150: between the largest subnormal and the smallest normal.
    {"top of the subnormal range", 0.5f, 0x1.fffffcp-127f, -100},
    // 2^128 - 2^103 = (2^25 - 1) 2^103 = 31 * 601 * 1801 * 2^103: beyond it lies infinity.
    {"overflow threshold", 31.0f * 601.0f, 1801.0f * 0x1p103f, 30},
};

const double kPushes[] = {0.0, 0.5, 1.0, 1.0 + 0x1p-20, 1.5, 1024.0,
                          -0.5, -1.0, -1.0 - 0x1p-20, -1.5, -1024.0};

struct Crafted {
  Operands operands;
  double midpoint;
  double rho;
};

Crafted Craft(const MidpointCase& c, double rho) {
  const double m = static_cast<double>(c.wr) * c.br;
  const int h = std::ilogb(m) - 64;
  // wi*bi = -sign(M) * rho * h.
  const float wi = static_cast<float>(std::ldexp(rho == 0.0 ? 1.0 : std::fabs(rho), c.hSplit));
  const float magnitude = static_cast<float>(std::ldexp(1.0, h - c.hSplit));
  const double towards = (m > 0) == (rho > 0) ? -1.0 : 1.0;
  const float bi = rho == 0.0 ? 0.0f : static_cast<float>(towards * magnitude);
  return {{c.wr, wi, c.br, bi}, m, rho};
}

// The binary32 neighbours of midpoint m in magnitude, and the one with even
// bit pattern (infinity counts as even, as the overflow rule has it).
float Neighbour(double m, bool outer) {
  const float inner = static_cast<float>(std::fabs(m) - std::ldexp(1.0, std::ilogb(m) - 30));
  const float up = std::nextafter(inner, INFINITY);
  const float chosen = outer ? up : inner;
  return m < 0 ? -chosen : chosen;
}

// What the extended evaluation gives, by the reasoning of the kernel's
// contract: within half a 64-bit step the sum rounds onto the midpoint and
// then ties to even; beyond it, to the neighbour on its side.
float ExpectedRealPart(const Crafted& c) {
  const float inner = Neighbour(c.midpoint, false);
  const float outer = Neighbour(c.midpoint, true);
  if (std::fabs(c.rho) <= 1.0) return (std::bit_cast<uint32_t>(inner) & 1) == 0 ? inner : outer;
  return c.rho > 0 ? outer : inner;
}

// tr itself, by the given kernel: adding -0 changes no value and no zero sign.
float RealPart(void (*kernel)(float*, float*, float, float), const Operands& o) {
  float a[2] = {-0.0f, -0.0f};
  float b[2] = {o.br, o.bi};
  kernel(a, b, o.wr, o.wi);
  return a[0];
}

float LiteralRealPart(const Operands& o) { return RealPart(ButterflyLiteral, o); }

// One butterfly on a = (ar, ai) and b with the factor W, as the first
// butterfly of a forward transform: W stands in for W_0 in the table, a
// sits at spectrum index 0 and b at N/2, which the permutation brings to
// positions 0 and 1; all else is +0. The later stages add only zeros to
// positions 0 and 1, so they end holding t + a and a - t, up to the signs of
// zero results. Returns the four parts there: value 0, then value 1.
using TransformRunner = void (*)(ComplexBuffer&, const TwiddleTable&, const BitReverseTable&);

struct FirstButterfly {
  uint32_t part[4];
};

[[maybe_unused]] FirstButterfly ThroughTransform(TransformRunner run, const Operands& o, float ar, float ai) {
  auto table = std::make_unique<TwiddleTable>(Tables().twiddles);
  table->element[0] = o.wr;
  table->element[1] = o.wi;
  auto buffer = std::make_unique<ComplexBuffer>();
  std::memset(buffer.get(), 0, sizeof(ComplexBuffer));
  buffer->element[0] = ar;
  buffer->element[1] = ai;
  buffer->element[kTransformSize] = o.br;
  buffer->element[kTransformSize + 1] = o.bi;
  run(*buffer, *table, Tables().reversal);
  FirstButterfly out;
  for (int p = 0; p < 4; ++p) out.part[p] = std::bit_cast<uint32_t>(buffer->element[p]);
  return out;
}

// The scalar kernel's butterfly, NaNs made the default one as the
// transform leaves them.
FirstButterfly Scalar(void (*kernel)(float*, float*, float, float), const Operands& o, float ar,
                      float ai) {
  float v[4] = {ar, ai, o.br, o.bi};
  kernel(&v[0], &v[2], o.wr, o.wi);
  MakeNaNsDefault(v, 4);
  FirstButterfly out;
  for (int p = 0; p < 4; ++p) out.part[p] = std::bit_cast<uint32_t>(v[p]);
  return out;
}

#if defined(SPECTRUM2IQ_PAIR_KERNELS)
void PairForward(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                 const BitReverseTable& reversal) {
  TransformPairs(buffer, twiddles, reversal, false);
}
#endif

#if defined(SPECTRUM2IQ_VECTOR_KERNELS)
void VectorForward(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                   const BitReverseTable& reversal) {
  TransformVector(buffer, twiddles, reversal, false, 1);
}
#endif

// The transforms whose first butterfly the tests follow: the vector and
// 128-bit kernels, where this processor runs them.
std::vector<std::pair<const char*, TransformRunner>> FastRunners() {
  std::vector<std::pair<const char*, TransformRunner>> runners;
#if defined(SPECTRUM2IQ_VECTOR_KERNELS)
  if (VectorKernelsAvailable()) runners.emplace_back("vector kernels", VectorForward);
#endif
#if defined(SPECTRUM2IQ_PAIR_KERNELS)
  runners.emplace_back("128-bit kernels", PairForward);
#endif
  return runners;
}

// The exact kernel against the literal one (where long double is the x87
// format), and the fast kernels in the transform against the exact kernel.
// a = -0 keeps t itself in value 0; where t is a zero, the later stages may
// change its sign, so there the whole transform is compared with the exact
// plain loops instead.
// throughTransform false leaves the fast kernels out, for long tables.
void ExpectKernelsAgree(const Operands& o, const std::string& what, bool throughTransform = true) {
  for (const float ar : {0.25f, -0.0f}) {
    const FirstButterfly exact = Scalar(ButterflyExact, o, ar, -3.0f);
    if (kLiteralKernelIsExtended) {
      const FirstButterfly literal = Scalar(ButterflyLiteral, o, ar, -3.0f);
      for (int p = 0; p < 4; ++p) EXPECT_EQ(exact.part[p], literal.part[p]) << what << " part " << p;
    }
  }
  if (!throughTransform) return;
  const FirstButterfly exact = Scalar(ButterflyExact, o, -0.0f, -0.0f);
  const bool zeroResult = (exact.part[0] & 0x7FFFFFFFu) == 0 || (exact.part[1] & 0x7FFFFFFFu) == 0;
  const FirstButterfly expected =
      zeroResult ? ThroughTransform(ForwardTransformExact, o, -0.0f, -0.0f) : exact;
  for (const auto& [name, run] : FastRunners()) {
    const FirstButterfly fast = ThroughTransform(run, o, -0.0f, -0.0f);
    for (int p = 0; p < 4; ++p) EXPECT_EQ(fast.part[p], expected.part[p]) << what << ", " << name << " part " << p;
  }
}

TEST(ButterflyKernelTest, CraftedSumsAreMidpointsInBinary64) {
  for (const MidpointCase& c : kMidpoints) {
    for (double rho : kPushes) {
      const Crafted crafted = Craft(c, rho);
      const Operands& o = crafted.operands;
      ASSERT_TRUE(IsSingleMidpoint(crafted.midpoint)) << c.name;
      const double binary64 = static_cast<double>(o.wr) * o.br - static_cast<double>(o.wi) * o.bi;
      ASSERT_EQ(binary64, crafted.midpoint) << c.name << " rho " << rho;
    }
  }
}

TEST(ButterflyKernelTest, LiteralKernelRoundsTwiceThroughTheExtendedFormat) {
  if (!kLiteralKernelIsExtended) GTEST_SKIP() << "long double is not the x87 format here";
  for (const MidpointCase& c : kMidpoints) {
    for (double rho : kPushes) {
      const Crafted crafted = Craft(c, rho);
      EXPECT_EQ(std::bit_cast<uint32_t>(LiteralRealPart(crafted.operands)),
                std::bit_cast<uint32_t>(ExpectedRealPart(crafted)))
          << c.name << " rho " << rho;
    }
  }
}

TEST(ButterflyKernelTest, ExactRoundingGivesTheExtendedResultWhereBinary64Differs) {
  int binary64Differs = 0;
  int correctRoundingDiffers = 0;
  for (const MidpointCase& c : kMidpoints) {
    for (double rho : kPushes) {
      const Crafted crafted = Craft(c, rho);
      const Operands& o = crafted.operands;
      const double p = static_cast<double>(o.wr) * o.br;
      const double q = static_cast<double>(o.wi) * o.bi;
      const float expected = ExpectedRealPart(crafted);
      EXPECT_EQ(std::bit_cast<uint32_t>(RoundExtendedDifference(p, q)), std::bit_cast<uint32_t>(expected))
          << c.name << " rho " << rho;
      EXPECT_EQ(std::bit_cast<uint32_t>(RoundExtendedSum(p, -q)), std::bit_cast<uint32_t>(expected))
          << c.name << " rho " << rho;
      binary64Differs += std::bit_cast<uint32_t>(static_cast<float>(p - q)) != std::bit_cast<uint32_t>(expected);
      // Rounding the exact sum once would follow the push whenever there is one.
      const float once = rho > 0 ? Neighbour(crafted.midpoint, true)
                                 : rho < 0 ? Neighbour(crafted.midpoint, false) : expected;
      correctRoundingDiffers += std::bit_cast<uint32_t>(once) != std::bit_cast<uint32_t>(expected);
    }
  }
  // The table holds cases of both kinds: it would catch either shortcut.
  EXPECT_GT(binary64Differs, 10);
  EXPECT_GT(correctRoundingDiffers, 10);
}

TEST(ButterflyKernelTest, AllKernelsAgreeOnCraftedMidpointCases) {
  for (const MidpointCase& c : kMidpoints) {
    for (double rho : kPushes) {
      ExpectKernelsAgree(Craft(c, rho).operands,
                         std::string(c.name) + " rho " + std::to_string(rho));
    }
  }
}

TEST(ButterflyKernelTest, OverflowAndInvalidOperationsFollowIeee) {
  const float inf = INFINITY;
  const float big = 3e38f;
  const Operands cases[] = {
      {1.0f, -0.0f, inf, 1.0f},     // -0 * 1 is -0; 1 * inf stays infinite
      {1.0f, -0.0f, 1.0f, inf},     // -0 * inf is NaN
      {1.0f, -0.0f, -inf, -inf},    // NaN in both parts
      {0.7f, -0.7f, big, big},      // real part cancels, imaginary part overflows
      {0.7f, 0.7f, big, -big},      // real part overflows
      {-4.3711388e-08f, -1.0f, big, -big},
      {1.0f, -0.0f, 0.0f, -0.0f},   // signs of zero sums
      {1.0f, -0.0f, -0.0f, 0.0f},
      {-1.0f, -2.3881028e-05f, -0.0f, -0.0f},
      {0.5f, -0.5f, 0x1p-149f, 0x1p-149f},   // subnormal products, exact in binary64
      {0x1p-20f, 0x1p-20f, 0x1p-120f, -0x1p-125f},
  };
  for (const Operands& o : cases) {
    ExpectKernelsAgree(o, "wr " + std::to_string(o.wr) + " br " + std::to_string(o.br) + " bi " +
                              std::to_string(o.bi));
  }
}

float RandomPart(std::mt19937_64& rng, int exponentLow, int exponentHigh) {
  const uint32_t draw = static_cast<uint32_t>(rng());
  switch (draw % 64) {
    case 0: return 0.0f;
    case 1: return -0.0f;
    case 2: return (draw & 64) ? INFINITY : -INFINITY;
    case 3:
      return std::bit_cast<float>((draw >> 8) & 0x807FFFFFu);  // subnormal or zero
    default: break;
  }
  std::uniform_int_distribution<int> exponent(exponentLow, exponentHigh);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  const float value = std::ldexp(mantissa(rng), exponent(rng));
  return (draw & 128) ? -value : value;
}

// The vector kernels meet random operands of every magnitude in the whole
// transform tests (random spectra against the plain loops).
TEST(ButterflyKernelTest, RandomOperandsOfEveryMagnitudeMatchTheLiteralKernel) {
  if (!kLiteralKernelIsExtended) GTEST_SKIP() << "long double is not the x87 format here";
  constexpr int32_t kCount = 1 << 16;
  const int ranges[][2] = {{-3, 3}, {-149, -100}, {-80, -60}, {100, 127}, {-149, 127}};
  for (uint64_t seed = 1; seed <= 3; ++seed) {
    for (const auto& range : ranges) {
      std::mt19937_64 rng(seed * 7919 + range[0]);
      std::vector<float> a(2 * kCount), b(2 * kCount), w(2 * kCount);
      for (int32_t n = 0; n < 2 * kCount; ++n) {
        a[n] = RandomPart(rng, range[0], range[1]);
        b[n] = RandomPart(rng, range[0], range[1]);
        w[n] = RandomPart(rng, -30, 1);
      }
      std::vector<float> la = a, lb = b, ea = a, eb = b;
      for (int32_t n = 0; n < kCount; ++n) {
        ButterflyLiteral(&la[2 * n], &lb[2 * n], w[2 * n], w[2 * n + 1]);
        ButterflyExact(&ea[2 * n], &eb[2 * n], w[2 * n], w[2 * n + 1]);
      }
      for (std::vector<float>* v : {&la, &lb, &ea, &eb}) {
        MakeNaNsDefault(v->data(), static_cast<int32_t>(v->size()));
      }
      for (int32_t n = 0; n < 2 * kCount; ++n) {
        ASSERT_EQ(std::bit_cast<uint32_t>(ea[n]), std::bit_cast<uint32_t>(la[n])) << "seed " << seed << " at " << n;
        ASSERT_EQ(std::bit_cast<uint32_t>(eb[n]), std::bit_cast<uint32_t>(lb[n])) << "seed " << seed << " at " << n;
      }
    }
  }
}

TEST(ButterflyKernelTest, RandomMidpointsWithRandomPushesGiveTheExtendedResult) {
  // Midpoints m * 2^q with odd m = 3 * c of 25 bits, pushed by a product
  // of random size around half a 64-bit step.
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<uint32_t> odd(5592406, 11184810);
  std::uniform_int_distribution<int> scale(-100, 90);
  std::uniform_real_distribution<float> push(-4.0f, 4.0f);
  int32_t binary64Differs = 0;
  for (int n = 0; n < 20000; ++n) {
    const float c = static_cast<float>(odd(rng) | 1u);
    const float wr = std::ldexp(3.0f, scale(rng));
    const float br = (n & 1) ? c : -c;
    const double m = static_cast<double>(wr) * br;
    ASSERT_TRUE(IsSingleMidpoint(m));
    const int h = std::ilogb(m) - 64;
    const float wi = std::ldexp(push(rng), h / 2);
    const float bi = std::ldexp(1.0f, h - h / 2);
    const Operands o{wr, wi, br, bi};
    ExpectKernelsAgree(o, "case " + std::to_string(n), n % 64 == 0);
    // The exact sum is m - wi*bi: the push, in units of h along m's magnitude.
    const double rho = (m > 0 ? -1.0 : 1.0) * static_cast<double>(wi) *
                       static_cast<double>(bi) / std::ldexp(1.0, h);
    const float expected = ExpectedRealPart({o, m, rho});
    const float exact = RealPart(ButterflyExact, o);
    ASSERT_EQ(std::bit_cast<uint32_t>(exact), std::bit_cast<uint32_t>(expected)) << "case " << n << " rho " << rho;
    const double p = static_cast<double>(wr) * br;
    const double q = -(static_cast<double>(wi) * bi);
    binary64Differs += std::bit_cast<uint32_t>(static_cast<float>(p + q)) != std::bit_cast<uint32_t>(expected);
  }
  // Plain binary64 misses many of them, so the kernels' agreement means something.
  EXPECT_GT(binary64Differs, 1000);
}

TEST(ButterflyKernelTest, MidpointTestFindsExactlyTheHalfwayValues) {
  struct Case {
    double value;
    bool midpoint;
  };
  const Case cases[] = {
      {1.0 + 0x1p-24, true},          {1.0, false},
      {1.0 + 0x1p-23, false},         {1.0 + 0x1p-24 + 0x1p-52, false},
      {-(3.0 + 0x1p-23), true},       {0x1p-150, true},
      {3 * 0x1p-150, true},           {0x1p-149, false},
      {0x1p-151, false},              {0x1p-126 - 0x1p-150, true},
      {0x1p-126 + 0x1p-150, true},    {0x1p-126 + 0x1p-149, false},
      {0x1p128 - 0x1p103, true},      {0x1p128, false},
      {0x1p128 + 0x1p104, false},     {0.0, false},
      {INFINITY, false},              {NAN, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSingleMidpoint(c.value), c.midpoint) << c.value;
}

// The first stage's factor W_0 = (1, -0) is evaluated in binary32 alone
// by the fast kernels. With b of every combination of signed zeros,
// subnormal, huge and infinite parts and NaN, and a = -0 or a plain value,
// the transform's first butterfly gives the bits of the exact kernel (zero
// signs, infinities, NaN positions), or where it gives zeros, those of the
// exact plain loops.
TEST(ButterflyKernelTest, UnitFactorShortcutMatchesTheExactKernelOnSpecialValues) {
  const auto runners = FastRunners();
  if (runners.empty()) GTEST_SKIP() << "no fast kernels on this processor";
  const float specials[] = {0.0f,      -0.0f,   1.0f,     -1.5f,    0x1p-149f,
                            -0x1p-130f, 3.4e38f, -FLT_MAX, INFINITY, -INFINITY,
                            std::bit_cast<float>(0x7FC12345u)};
  for (float ar : {-0.0f, 2.5f}) {
    for (float br : specials) {
      for (float bi : specials) {
        const Operands o{1.0f, -0.0f, br, bi};
        const std::string what = "a = " + std::to_string(ar) + ", b = (" + std::to_string(br) +
                                 ", " + std::to_string(bi) + ")";
        const FirstButterfly exact = Scalar(ButterflyExact, o, ar, ar);
        bool zero = false;
        for (int p = 0; p < 4; ++p) zero = zero || (exact.part[p] & 0x7FFFFFFFu) == 0;
        // Values 0 and 1 keep t + a and a - t unless those are zeros, whose
        // signs the later stages may set: then the plain loops decide.
        const FirstButterfly expected =
            zero ? ThroughTransform(ForwardTransformExact, o, ar, ar) : exact;
        for (const auto& [name, run] : runners) {
          const FirstButterfly fast = ThroughTransform(run, o, ar, ar);
          for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(fast.part[p], expected.part[p]) << what << ", " << name << " part " << p;
          }
        }
      }
    }
  }
}

}  // namespace
