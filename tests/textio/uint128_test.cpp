// PortableUint128, the two-word integer of targets without a 128-bit type:
// known answers that hold everywhere, and on targets with unsigned __int128
// every operator against the compiler's type on edge and random operands.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "common/uint128.h"

namespace {

constexpr uint64_t kAllOnes = ~uint64_t{0};

::testing::AssertionResult Same(PortableUint128 got, uint64_t high, uint64_t low) {
  if (got.high == high && got.low == low) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hex << "got " << got.high << ":" << got.low << ", expected "
                                       << high << ":" << low;
}

TEST(PortableUint128Test, KnownAnswers) {
  // (2^64 - 1)^2 = 2^128 - 2^65 + 1: every partial product carries.
  EXPECT_TRUE(Same(MultiplyWide(kAllOnes, kAllOnes), kAllOnes - 1, 1));
  EXPECT_TRUE(Same(MultiplyWide(uint64_t{1} << 63, 2), 1, 0));
  // 5^51, the largest power the number text keeps, by repeated products.
  PortableUint128 power = 1;
  for (int i = 0; i < 51; ++i) power *= 5;
  EXPECT_TRUE(Same(power, 0x558749db77f700u, 0x29c77506823d22bdu));
  // Two full-width operands: the product modulo 2^128.
  EXPECT_TRUE(Same(MakeUint128(0x0123456789ABCDEFu, 0xFEDCBA9876543210u) *
                       MakeUint128(0xF0E1D2C3B4A59687u, 0x78695A4B3C2D1E0Fu),
                   0xc3c3d4f72a6ec42au, 0xa229a005599ccef0u));
  // (2^128 - 1)^2 = 1 modulo 2^128.
  EXPECT_TRUE(Same(MakeUint128(kAllOnes, kAllOnes) * MakeUint128(kAllOnes, kAllOnes), 0, 1));
  // Sums and differences wrap around and carry across the words.
  EXPECT_TRUE(Same(MakeUint128(kAllOnes, kAllOnes) + 1, 0, 0));
  EXPECT_TRUE(Same(PortableUint128{kAllOnes} + 1, 1, 0));
  EXPECT_TRUE(Same(PortableUint128{0} - 1, kAllOnes, kAllOnes));
  EXPECT_TRUE(Same(MakeUint128(1, 0) - 1, 0, kAllOnes));
  // Shifts by 0, 1, 63, 64, 65 and 127.
  const PortableUint128 pattern = MakeUint128(0x8000000000000001u, 0xC000000000000003u);
  EXPECT_TRUE(Same(pattern << 0, 0x8000000000000001u, 0xC000000000000003u));
  EXPECT_TRUE(Same(pattern >> 0, 0x8000000000000001u, 0xC000000000000003u));
  EXPECT_TRUE(Same(pattern << 1, 0x0000000000000003u, 0x8000000000000006u));
  EXPECT_TRUE(Same(pattern >> 1, 0x4000000000000000u, 0xE000000000000001u));
  EXPECT_TRUE(Same(pattern << 63, 0xE000000000000001u, 0x8000000000000000u));
  EXPECT_TRUE(Same(pattern >> 63, 0x0000000000000001u, 0x0000000000000003u));
  EXPECT_TRUE(Same(pattern << 64, 0xC000000000000003u, 0));
  EXPECT_TRUE(Same(pattern >> 64, 0, 0x8000000000000001u));
  EXPECT_TRUE(Same(pattern << 65, 0x8000000000000006u, 0));
  EXPECT_TRUE(Same(pattern >> 65, 0, 0x4000000000000000u));
  EXPECT_TRUE(Same(pattern << 127, 0x8000000000000000u, 0));
  EXPECT_TRUE(Same(pattern >> 127, 0, 1));
  // The high word decides the order before the low one.
  EXPECT_LT(MakeUint128(0, kAllOnes), MakeUint128(1, 0));
  EXPECT_GT(MakeUint128(2, 0), MakeUint128(1, kAllOnes));
  EXPECT_LT(MakeUint128(1, 1), MakeUint128(1, 2));
  EXPECT_EQ(MakeUint128(3, 4), MakeUint128(3, 4));
  EXPECT_NE(MakeUint128(3, 4), MakeUint128(4, 3));
  EXPECT_EQ(static_cast<uint64_t>(MakeUint128(7, 9)), 9u);
}

#if defined(__SIZEOF_INT128__)

using Native = unsigned __int128;

Native ToNative(PortableUint128 value) { return (Native{value.high} << 64) | value.low; }
PortableUint128 ToPortable(Native value) {
  return MakeUint128(static_cast<uint64_t>(value >> 64), static_cast<uint64_t>(value));
}

// Edge values of each word (0, 1, the 32-bit halves' limits, the top bit,
// all ones) in every combination, then random values of every length.
std::vector<Native> Operands() {
  const uint64_t words[] = {0, 1, 2, 0xFFFFFFFFu, 0x100000000u, 0x7FFFFFFFFFFFFFFFu, 0x8000000000000000u,
                            kAllOnes - 1, kAllOnes};
  std::vector<Native> values;
  for (uint64_t high : words) {
    for (uint64_t low : words) values.push_back((Native{high} << 64) | low);
  }
  std::mt19937_64 random(2026);
  for (int i = 0; i < 400; ++i) {
    const Native full = (Native{random()} << 64) | random();
    values.push_back(full >> (random() % 128));
  }
  return values;
}

TEST(PortableUint128Test, EveryOperatorMatchesTheCompilersType) {
  const std::vector<Native> values = Operands();
  for (const Native a : values) {
    const PortableUint128 pa = ToPortable(a);
    ASSERT_EQ(ToNative(pa), a);
    EXPECT_EQ(static_cast<uint64_t>(pa), static_cast<uint64_t>(a));
    for (int count = 0; count < 128; ++count) {
      ASSERT_EQ(ToNative(pa << count), a << count) << "shift left by " << count;
      ASSERT_EQ(ToNative(pa >> count), a >> count) << "shift right by " << count;
    }
    for (const Native b : values) {
      const PortableUint128 pb = ToPortable(b);
      ASSERT_EQ(ToNative(pa + pb), a + b);
      ASSERT_EQ(ToNative(pa - pb), a - b);
      ASSERT_EQ(ToNative(pa * pb), a * b);
      ASSERT_EQ(ToNative(pa | pb), a | b);
      ASSERT_EQ(ToNative(pa & pb), a & b);
      ASSERT_EQ(pa == pb, a == b);
      ASSERT_EQ(pa < pb, a < b);
      ASSERT_EQ(pa <= pb, a <= b);
      ASSERT_EQ(pa > pb, a > b);
      ASSERT_EQ(pa >= pb, a >= b);
      PortableUint128 product = pa;
      product *= pb;
      ASSERT_EQ(ToNative(product), a * b);
    }
  }
}

TEST(PortableUint128Test, WideProductsOfRandomWordsMatchTheCompilersType) {
  std::mt19937_64 random(7);
  for (int i = 0; i < 200000; ++i) {
    // Words of random length, so that carries out of every partial product occur.
    const uint64_t a = random() >> (random() % 64);
    const uint64_t b = random() >> (random() % 64);
    ASSERT_EQ(ToNative(MultiplyWide(a, b)), Native{a} * b) << a << " * " << b;
    // The forms the number conversions write: a word times a 128-bit value.
    const Native wide = (Native{random()} << 64) | random();
    ASSERT_EQ(ToNative(PortableUint128{a} * ToPortable(wide)), Native{a} * wide);
  }
}

#else

TEST(PortableUint128Test, EveryOperatorMatchesTheCompilersType) {
  GTEST_SKIP() << "the compiler has no unsigned __int128 here; the known answers and the number tests hold";
}

#endif

}  // namespace
