// The twiddle and bit-reverse tables: telling entries, counts, and the
// whole twiddle table against the extended-precision evaluation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>

#include "support/test_support.h"
#include "transform/transform.h"
#include "transform/reference_tables.h"
#include "transform/built_tables.h"

namespace {

class TablesTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once before the suite's first test. The pointers borrow the tables that
  // Tables() holds for the whole program, so nothing here frees them.
  static void SetUpTestSuite() {
    twiddles_ = &Tables().twiddles;
    reversal_ = &Tables().reversal;
  }
  // Static because GoogleTest creates a new fixture object for each test; const because the tests
  // share one table and must not alter it.
  static const TwiddleTable* twiddles_;
  static const BitReverseTable* reversal_;
};

const TwiddleTable* TablesTest::twiddles_ = nullptr;
const BitReverseTable* TablesTest::reversal_ = nullptr;

// Expected bits of the pair at element[2k] and element[2k + 1]. Bit patterns, unlike float
// comparison, tell -0 from +0.
struct TwiddleCase {
  int32_t k;
  uint32_t real;
  uint32_t imag;
};

TEST_F(TablesTest, TellingTwiddleEntriesHaveTheirBitPatterns) {
  const TwiddleCase cases[] = {
      {0, 0x3F800000u, 0x80000000u},       // (1, -0): the only zero of the table
      {1, 0x3F800000u, 0xB7C90FDBu},       // cosine rounds to 1
      {32768, 0x3F3504F3u, 0xBF3504F3u},   // N/8
      {65536, 0xB33BBD2Eu, 0xBF800000u},   // N/4: kPiSingle makes the angle exceed a right angle
      {131071, 0xBF800000u, 0xB7C8541Eu},  // N/2 - 1
  };
  for (const TwiddleCase& c : cases) {
    EXPECT_EQ(std::bit_cast<uint32_t>(twiddles_->element[2 * c.k]), c.real) << "k = " << c.k;
    EXPECT_EQ(std::bit_cast<uint32_t>(twiddles_->element[2 * c.k + 1]), c.imag) << "k = " << c.k;
  }
}

TEST_F(TablesTest, UnitMagnitudePartsOccurExactlyWhereTheRoundingGivesThem) {
  int32_t realOnes = 0;
  int32_t imagOnes = 0;
  int32_t zeros = 0;
  for (int32_t k = 0; k < kTransformSize / 2; ++k) {
    const float re = twiddles_->element[2 * k];
    const float im = twiddles_->element[2 * k + 1];
    // Near angle 0 the cosine is about 1 - angle^2/2 and rounds to 1 while angle^2/2 stays below
    // 2^-25, so while the angle is below 2^-12. One step is about 2.397e-5, which allows k up to
    // 10. That gives 11 values at the start and 10 at the end (131062 to 131071), 21 in all.
    if (std::fabs(re) == 1.0f) {
      ++realOnes;
      EXPECT_TRUE((k <= 10 && re == 1.0f) || (k >= 131062 && re == -1.0f)) << "k = " << k;
    }
    if (std::fabs(im) == 1.0f) {
      ++imagOnes;
      // The same bound around the quarter turn at k = 65536 reaches 10 steps to each side: 65526
      // to 65546, again 21 values.
      EXPECT_TRUE(k >= 65526 && k <= 65546 && im == -1.0f) << "k = " << k;
    }
    // -0 compares equal to 0.0f, so the imaginary part at k = 0 is counted.
    zeros += (re == 0.0f) + (im == 0.0f);
  }
  EXPECT_EQ(realOnes, 21);
  EXPECT_EQ(imagOnes, 21);
  EXPECT_EQ(zeros, 1);
}

TEST_F(TablesTest, WholeTwiddleTableMatchesExtendedPrecisionCosineAndSine) {
  auto reference = std::make_unique<TwiddleTable>();
  BuildTwiddleTableReference(*reference);
  int32_t differing = 0;
  for (int32_t e = 0; e < kTransformSize; ++e) {
    if (std::bit_cast<uint32_t>(twiddles_->element[e]) != std::bit_cast<uint32_t>(reference->element[e])) {
      // Names only the first five mismatches; the final check reports the total.
      if (++differing <= 5) ADD_FAILURE() << "element " << e;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(TablesTest, TwiddleTableFromBinary64LibraryFunctionsIsTheSame) {
  // Any evaluation accurate to binary64 gives the same table.
  for (int32_t k = 0; k < kTransformSize / 2; ++k) {
    // Widening comes before the multiplication. A 24-bit constant times a k below 2^17 fits in 53
    // bits and N is a power of two, so the angle carries no rounding error.
    const double angle = 2.0 * static_cast<double>(kPiSingle) * k / kTransformSize;
    ASSERT_EQ(std::bit_cast<uint32_t>(twiddles_->element[2 * k]),
              std::bit_cast<uint32_t>(static_cast<float>(std::cos(angle))))
        << "k = " << k;
    // Negating the sine turns +0 into the -0 that the table holds at k = 0.
    ASSERT_EQ(std::bit_cast<uint32_t>(twiddles_->element[2 * k + 1]),
              std::bit_cast<uint32_t>(static_cast<float>(-std::sin(angle))))
        << "k = " << k;
  }
}

TEST_F(TablesTest, TellingBitReverseEntries) {
  // Reversal is over 18 bits: 6 has bits 1 and 2 set, which move to bits 16 and 15, giving 65536 +
  // 32768 = 98304.
  const int32_t cases[][2] = {{0, 0},      {1, 131072}, {2, 65536},       {3, 196608},
                              {5, 163840}, {131072, 1}, {262143, 262143}, {6, 98304}};
  for (const auto& c : cases) EXPECT_EQ(reversal_->entry[c[0]], c[1]) << "i = " << c[0];
}

TEST_F(TablesTest, BitReversalIsAnInvolutionWith512FixedPoints) {
  int32_t fixedPoints = 0;
  for (int32_t i = 0; i < kTransformSize; ++i) {
    const int32_t r = reversal_->entry[i];
    // The range checks must come first, since a failed ASSERT leaves the test before r is used as
    // an index.
    ASSERT_GE(r, 0);
    ASSERT_LT(r, kTransformSize);
    ASSERT_EQ(reversal_->entry[r], i);
    fixedPoints += (r == i);
  }
  // A fixed point is an 18-bit palindrome: its low 9 bits determine the high 9, so there are 2^9 =
  // 512.
  EXPECT_EQ(fixedPoints, 512);
}

TEST_F(TablesTest, BitReverseTableMatchesLiteralHalvingSteps) {
  auto reference = std::make_unique<BitReverseTable>();
  BuildBitReverseTableReference(*reference);
  for (int32_t i = 0; i < kTransformSize; ++i) ASSERT_EQ(reversal_->entry[i], reference->entry[i]) << i;
}

TEST_F(TablesTest, StoredTwiddleTableHoldsTheBuildersBits) {
  // The compiler's evaluation of the builder's formulas against the
  // processor's, on the platform the tests run on.
  const TwiddleTable* stored = StoredTwiddleTable();
  // Must precede the loop, which dereferences the pointer.
  if (stored == nullptr) GTEST_SKIP() << "this build holds no stored table";
  int32_t differing = 0;
  for (int32_t e = 0; e < kTransformSize; ++e) {
    if (std::bit_cast<uint32_t>(stored->element[e]) != std::bit_cast<uint32_t>(twiddles_->element[e])) {
      if (++differing <= 5) ADD_FAILURE() << "element " << e;
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST_F(TablesTest, BuildersOverwriteEveryElement) {
  auto twiddles = std::make_unique<TwiddleTable>();
  auto reversal = std::make_unique<BitReverseTable>();
  // Neither fill value can be a valid entry: twiddles are finite and reversed indices are not
  // negative. An element that a builder skipped would keep its fill and fail the comparison with
  // the shared tables.
  for (float& e : twiddles->element) e = std::bit_cast<float>(0x7FC01234u);
  for (int32_t& e : reversal->entry) e = -7;
  BuildTwiddleTable(*twiddles);
  BuildBitReverseTable(*reversal);
  for (int32_t e = 0; e < kTransformSize; ++e) {
    ASSERT_EQ(std::bit_cast<uint32_t>(twiddles->element[e]), std::bit_cast<uint32_t>(twiddles_->element[e])) << e;
    ASSERT_EQ(reversal->entry[e], reversal_->entry[e]) << e;
  }
}

}  // namespace
