// The butterfly kernels on crafted operands: sums that sit on or next to a
// binary32 midpoint, where binary64 alone, correct rounding and the
// extended evaluation part ways; subnormal results and overflow; and large
// random operand sets, all compared bit for bit with the literal kernel.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "transform/transform_kernels.h"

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
  if (std::fabs(c.rho) <= 1.0) return (BitsOfFloat(inner) & 1) == 0 ? inner : outer;
  return c.rho > 0 ? outer : inner;
}

// tr itself: adding -0 changes no value and no zero sign.
float LiteralRealPart(const Operands& o) {
  float a[2] = {-0.0f, -0.0f};
  float b[2] = {o.br, o.bi};
  ButterflyLiteral(a, b, o.wr, o.wi);
  return a[0];
}

// All three kernels, the vector one with the case in each of its lanes.
void ExpectKernelsAgree(const Operands& o, const std::string& what) {
  float la[2] = {0.25f, -3.0f};
  float lb[2] = {o.br, o.bi};
  ButterflyLiteral(la, lb, o.wr, o.wi);
  float ea[2] = {0.25f, -3.0f};
  float eb[2] = {o.br, o.bi};
  ButterflyExact(ea, eb, o.wr, o.wi);
  EXPECT_EQ(BitsOfFloat(ea[0]), BitsOfFloat(la[0])) << what;
  EXPECT_EQ(BitsOfFloat(ea[1]), BitsOfFloat(la[1])) << what;
  EXPECT_EQ(BitsOfFloat(eb[0]), BitsOfFloat(lb[0])) << what;
  EXPECT_EQ(BitsOfFloat(eb[1]), BitsOfFloat(lb[1])) << what;
  if (!VectorKernelsAvailable()) return;
  for (int lane = 0; lane < 4; ++lane) {
    float va[8] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f};
    float vb[8] = {0.5f, 0.25f, -1.0f, 3.0f, 7.0f, -2.0f, 1e-3f, 9.0f};
    float vw[8] = {0.6f, -0.8f, 1.0f, -0.0f, -0.28f, -0.96f, 0.8f, 0.6f};
    va[2 * lane] = 0.25f;
    va[2 * lane + 1] = -3.0f;
    vb[2 * lane] = o.br;
    vb[2 * lane + 1] = o.bi;
    vw[2 * lane] = o.wr;
    vw[2 * lane + 1] = o.wi;
    ButterfliesVector(va, vb, vw, 4);
    EXPECT_EQ(BitsOfFloat(va[2 * lane]), BitsOfFloat(la[0])) << what << " lane " << lane;
    EXPECT_EQ(BitsOfFloat(va[2 * lane + 1]), BitsOfFloat(la[1])) << what << " lane " << lane;
    EXPECT_EQ(BitsOfFloat(vb[2 * lane]), BitsOfFloat(lb[0])) << what << " lane " << lane;
    EXPECT_EQ(BitsOfFloat(vb[2 * lane + 1]), BitsOfFloat(lb[1])) << what << " lane " << lane;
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
  for (const MidpointCase& c : kMidpoints) {
    for (double rho : kPushes) {
      const Crafted crafted = Craft(c, rho);
      EXPECT_EQ(BitsOfFloat(LiteralRealPart(crafted.operands)), BitsOfFloat(ExpectedRealPart(crafted)))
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
      EXPECT_EQ(BitsOfFloat(RoundExtendedDifference(p, q)), BitsOfFloat(expected))
          << c.name << " rho " << rho;
      EXPECT_EQ(BitsOfFloat(RoundExtendedSum(p, -q)), BitsOfFloat(expected))
          << c.name << " rho " << rho;
      binary64Differs += BitsOfFloat(static_cast<float>(p - q)) != BitsOfFloat(expected);
      // Rounding the exact sum once would follow the push whenever there is one.
      const float once = rho > 0 ? Neighbour(crafted.midpoint, true)
                                 : rho < 0 ? Neighbour(crafted.midpoint, false) : expected;
      correctRoundingDiffers += BitsOfFloat(once) != BitsOfFloat(expected);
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
    case 3: return FloatFromBits((draw >> 8) & 0x807FFFFFu);  // subnormal or zero
    default: break;
  }
  std::uniform_int_distribution<int> exponent(exponentLow, exponentHigh);
  std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
  const float value = std::ldexp(mantissa(rng), exponent(rng));
  return (draw & 128) ? -value : value;
}

TEST(ButterflyKernelTest, RandomOperandsOfEveryMagnitudeMatchTheLiteralKernel) {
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
      std::vector<float> la = a, lb = b, ea = a, eb = b, va = a, vb = b;
      for (int32_t n = 0; n < kCount; ++n) {
        ButterflyLiteral(&la[2 * n], &lb[2 * n], w[2 * n], w[2 * n + 1]);
        ButterflyExact(&ea[2 * n], &eb[2 * n], w[2 * n], w[2 * n + 1]);
      }
      if (VectorKernelsAvailable()) ButterfliesVector(va.data(), vb.data(), w.data(), kCount);
      for (int32_t n = 0; n < 2 * kCount; ++n) {
        ASSERT_EQ(BitsOfFloat(ea[n]), BitsOfFloat(la[n])) << "seed " << seed << " at " << n;
        ASSERT_EQ(BitsOfFloat(eb[n]), BitsOfFloat(lb[n])) << "seed " << seed << " at " << n;
        if (!VectorKernelsAvailable()) continue;
        ASSERT_EQ(BitsOfFloat(va[n]), BitsOfFloat(la[n])) << "seed " << seed << " at " << n;
        ASSERT_EQ(BitsOfFloat(vb[n]), BitsOfFloat(lb[n])) << "seed " << seed << " at " << n;
      }
    }
  }
}

TEST(ButterflyKernelTest, RandomMidpointsWithRandomPushesMatchTheLiteralKernel) {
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
    ExpectKernelsAgree(o, "case " + std::to_string(n));
    const double p = static_cast<double>(wr) * br;
    const double q = -(static_cast<double>(wi) * bi);
    binary64Differs += BitsOfFloat(static_cast<float>(p + q)) != BitsOfFloat(LiteralRealPart(o));
  }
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

// The first stage's factor W_0 = (1, -0) is evaluated in binary32 alone.
// Every combination of special operands, signed zeros, infinities, subnormal
// and huge values and NaN of both signs, gives the bits of the general vector
// kernel, and those of the literal kernel wherever no two NaNs can meet in
// one sum (there the NaN passed on depends on the operand order the compiler
// picks for the x87 evaluation); where they can, the literal kernel must
// still give a NaN in the same places.
TEST(ButterflyKernelTest, UnitFactorShortcutMatchesTheGeneralKernelsOnSpecialValues) {
  if (!VectorKernelsAvailable()) GTEST_SKIP() << "no vector kernels";
  const float specials[] = {0.0f,       -0.0f,     1.0f,      -1.5f,     0x1p-149f,
                            -0x1p-130f, 3.4e38f,   -FLT_MAX,  INFINITY,  -INFINITY,
                            FloatFromBits(0x7FC00000u), FloatFromBits(0xFFC00000u),
                            FloatFromBits(0x7FC12345u)};
  std::vector<float> a, b;
  for (float ar : specials)
    for (float ai : specials)
      for (float br : specials)
        for (float bi : specials) {
          a.insert(a.end(), {ar, ai});
          b.insert(b.end(), {br, bi});
        }
  // Lone NaN lanes and clean vectors alike: shuffle the order of the cases.
  std::mt19937_64 rng(3);
  for (size_t n = a.size() / 2 - 1; n > 0; --n) {
    const size_t m = rng() % (n + 1);
    std::swap(a[2 * n], a[2 * m]);
    std::swap(a[2 * n + 1], a[2 * m + 1]);
    std::swap(b[2 * n], b[2 * m]);
    std::swap(b[2 * n + 1], b[2 * m + 1]);
  }
  while (a.size() % 8 != 0) {
    a.push_back(1.0f);
    b.push_back(2.0f);
  }
  const int32_t count = static_cast<int32_t>(a.size() / 2);
  std::vector<float> ua = a, ub = b, ga = a, gb = b;
  const std::vector<float> w = [&] {
    std::vector<float> unit(2 * count);
    for (int32_t n = 0; n < count; ++n) {
      unit[2 * n] = 1.0f;
      unit[2 * n + 1] = -0.0f;
    }
    return unit;
  }();
  ButterfliesUnitVector(ua.data(), ub.data(), count);
  ButterfliesVector(ga.data(), gb.data(), w.data(), count);
  int32_t literalCompared = 0;
  for (int32_t n = 0; n < count; ++n) {
    float la[2] = {a[2 * n], a[2 * n + 1]};
    float lb[2] = {b[2 * n], b[2 * n + 1]};
    ButterflyLiteral(la, lb, 1.0f, -0.0f);
    const std::string what = "a = (" + std::to_string(a[2 * n]) + ", " + std::to_string(a[2 * n + 1]) +
                             "), b = (" + std::to_string(b[2 * n]) + ", " +
                             std::to_string(b[2 * n + 1]) + ")";
    const float unit[4] = {ua[2 * n], ua[2 * n + 1], ub[2 * n], ub[2 * n + 1]};
    const float general[4] = {ga[2 * n], ga[2 * n + 1], gb[2 * n], gb[2 * n + 1]};
    const float literal[4] = {la[0], la[1], lb[0], lb[1]};
    // A NaN comes from a NaN operand or from (-0) * inf; two of them meet
    // only if the inputs hold two NaNs, or a NaN and an infinity.
    int nans = 0, infinities = 0;
    for (float v : {a[2 * n], a[2 * n + 1], b[2 * n], b[2 * n + 1]}) {
      nans += std::isnan(v);
      infinities += std::isinf(v);
    }
    const bool nanChoiceFixed = nans == 0 || (nans == 1 && infinities == 0);
    for (int p = 0; p < 4; ++p) {
      ASSERT_EQ(BitsOfFloat(unit[p]), BitsOfFloat(general[p])) << what << " part " << p;
      if (nanChoiceFixed) {
        ASSERT_EQ(BitsOfFloat(unit[p]), BitsOfFloat(literal[p])) << what << " part " << p;
      } else {
        ASSERT_EQ(std::isnan(unit[p]), std::isnan(literal[p])) << what << " part " << p;
      }
    }
    literalCompared += nanChoiceFixed;
  }
  EXPECT_GT(literalCompared, count / 3);
}

}  // namespace
