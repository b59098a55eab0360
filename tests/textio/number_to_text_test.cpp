// The integer text and the real text: worked examples, ties, notation
// boundaries, special values, and the fast real text against the slow exact
// one on large samples (and, on demand, on every bit pattern).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "textio/number_to_text_internal.h"
#include "textio/number_to_text_reference.h"

namespace {

using Formatter = int (*)(float, char*);

struct NamedFormatter {
  const char* name;
  Formatter format;
};

const NamedFormatter kFormatters[] = {{"FormatSingle", FormatSingle},
                                      {"FormatSingleReference", FormatSingleReference}};

std::string Text(Formatter format, float value) {
  char out[kSingleTextCapacity];
  int length = format(value, out);
  return std::string(out, static_cast<size_t>(length));
}

std::string IntText(int32_t value) {
  char out[kInt32TextCapacity];
  return std::string(out, static_cast<size_t>(FormatInt32(value, out)));
}

struct RealCase {
  float value;
  const char* text;
};

// Checks every case with both renderings.
void ExpectRealTexts(const std::vector<RealCase>& cases) {
  for (const NamedFormatter& formatter : kFormatters) {
    for (const RealCase& c : cases) {
      EXPECT_EQ(Text(formatter.format, c.value), c.text)
          << formatter.name << " of bit pattern 0x" << std::hex << std::bit_cast<uint32_t>(c.value);
    }
  }
}

// ---------------------------------------------------------------------------
// Integer text

TEST(FormatInt32, WritesSignPositionAndDigits) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {
      {0, " 0"},
      {172600, " 172600"},
      {20150816, " 20150816"},
      {-1, "-1"},
      {9, " 9"},
      {10, " 10"},
      {-10, "-10"},
      {1000000000, " 1000000000"},
      {-2147483647 - 1, "-2147483648"},
      {2147483647, " 2147483647"},
  };
  for (const auto& c : cases) EXPECT_EQ(IntText(c.value), c.text) << c.value;
}

TEST(FormatInt32, MatchesPrintfOnRandomValues) {
  std::mt19937 random(20150816);
  for (int i = 0; i < 200000; ++i) {
    int32_t value = static_cast<int32_t>(random());
    if (i % 2 == 0) value >>= random() % 31;  // short texts as often as long ones
    char expected[16];
    std::snprintf(expected, sizeof expected, value < 0 ? "%d" : " %d", value);
    ASSERT_EQ(IntText(value), expected);
  }
}

// ---------------------------------------------------------------------------
// Real text: fixed cases, each checked with the fast and the reference path

TEST(FormatSingle, WorkedExamples) {
  ExpectRealTexts({
      {0.0f, " 0"},
      {-0.0f, "-0"},
      {1.0f, " 1"},
      {-1.0f, "-1"},
      {0.5f, " 0.5"},
      {-0.25f, "-0.25"},
      {0.1f, " 0.1"},
      {1.0f / 3.0f, " 0.3333333"},
      {2.0f / 3.0f, " 0.6666667"},
      {-123.456f, "-123.456"},
      {114.85466f, " 114.8547"},
      {114.85519409179688f, " 114.8552"},
      {17.116333f, " 17.11633"},
      {123456.7f, " 123456.7"},
      {1000000.0f, " 1000000"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1e+007"},
      {12345678.0f, " 1.234568e+007"},
      {16777216.0f, " 1.677722e+007"},
      {12345665.0f, " 1.234567e+007"},
      {1048576.5f, " 1048577"},
      {0.001f, " 0.001"},
      {0.0001f, " 0.0001"},
      {0.00012345678f, " 0.0001234568"},
      {0.00001f, " 1e-005"},
      {-3.5e20f, "-3.5e+020"},
      {1e38f, " 1e+038"},
      {std::numeric_limits<float>::max(), " 3.402823e+038"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298e-045"},
  });
}

TEST(FormatSingle, DropsTrailingZerosAndBarePoint) {
  ExpectRealTexts({
      {100000.0f, " 100000"},      // integer zeros stay
      {120.5f, " 120.5"},
      {-2.0f, "-2"},
      {1.5e-5f, " 1.5e-005"},      // exponent form, fraction trimmed
      {2e10f, " 2e+010"},          // exponent form, no point left
      {49382712.0f, " 4.938271e+007"},
      {115.456f, " 115.456"},      // stored as 115.45600128...
      {0.999999940395355224609375f, " 0.9999999"},
  });
}

TEST(FormatSingle, SevenDigitsBeforeThePointStayPlainEightDoNot) {
  ExpectRealTexts({
      {1234567.0f, " 1234567"},
      {-9999999.0f, "-9999999"},
      {999999.9375f, " 999999.9"},
      {12345678.0f, " 1.234568e+007"},
      {-10000000.0f, "-1e+007"},
      {0.0001f, " 0.0001"},
      {0.00099f, " 0.00099"},
      {0.00001f, " 1e-005"},
      {std::bit_cast<float>(0x38D1B716), " 9.999999e-005"},  // 0.0000999999901978...
  });
}

TEST(FormatSingle, RoundingUpToAPowerOfTenTakesTheLargerExponent) {
  // Each value lies less than half a unit of the seventh digit below a
  // power of ten (exact expansions in the comments).
  ExpectRealTexts({
      {std::bit_cast<float>(0x38D1B717), " 0.0001"},  // 0.0000999999974737..., exponent form before rounding
      {std::bit_cast<float>(0x3727C5AC), " 1e-005"},  // 0.00000999999974737...
      {std::bit_cast<float>(0x3C23D70A), " 0.01"},    // 0.00999999977648...
      {std::bit_cast<float>(0x358637BD), " 1e-006"},  // 9.99999997475e-7
      {std::bit_cast<float>(0x0A4FB11E), " 1e-032"},  // 9.9999995027e-33, just above the tie
      {std::bit_cast<float>(0x02081CEA), " 1e-037"},  // 9.99999991e-38
      {std::bit_cast<float>(0x5368D4A5), " 1e+012"},  // 999999995904
      {std::bit_cast<float>(0xFE967699), "-1e+038"},  // -9.99999968e37
  });
}

TEST(FormatSingle, RoundsHalfAwayFromZero) {
  ExpectRealTexts({
      {12345665.0f, " 1.234567e+007"},
      {-12345665.0f, "-1.234567e+007"},
      {1048576.5f, " 1048577"},
      {-1048576.5f, "-1048577"},
      {1234568.5f, " 1234569"},
      {1234567.5f, " 1234568"},
      {-1234568.5f, "-1234569"},
      {10000005.0f, " 1.000001e+007"},
      {16777215.0f, " 1.677722e+007"},
      {8388607.5f, " 8388608"},
      {1000000.5f, " 1000001"},
      {0.00048828125f, " 0.0004882813"},  // 2^-11
  });
}

TEST(FormatSingle, Subnormals) {
  ExpectRealTexts({
      {std::bit_cast<float>(0x00000001), " 1.401298e-045"},
      {std::bit_cast<float>(0x80000001), "-1.401298e-045"},
      {std::bit_cast<float>(0x00000002), " 2.802597e-045"},  // 2.80259692864...e-45
      {std::bit_cast<float>(0x007FFFFF), " 1.175494e-038"},  // 1.17549421069...e-38
      {std::bit_cast<float>(0x00800000), " 1.175494e-038"},  // smallest normal, 1.17549435082...e-38
      {std::bit_cast<float>(0x00800001), " 1.175494e-038"},  // 1.17549449095...e-38
  });
}

TEST(FormatSingle, SpecialValuesKeepTheSignPosition) {
  ExpectRealTexts({
      {std::bit_cast<float>(0x00000000), " 0"},
      {std::bit_cast<float>(0x80000000), "-0"},
      {std::bit_cast<float>(0x7F800000), " inf"},
      {std::bit_cast<float>(0xFF800000), "-inf"},
      {std::bit_cast<float>(0x7FC00000), " nan"},
      {std::bit_cast<float>(0xFFC00000), "-nan"},
      {std::bit_cast<float>(0x7F800001), " nan"},
      {std::bit_cast<float>(0xFFFFFFFF), "-nan"},
  });
}

// ---------------------------------------------------------------------------
// Every exact half-way case.
//
// A float's exact decimal expansion ends in 5 only if it is an odd integer
// m ending in 5, or m * 2^-j with m odd and j >= 1 (m * 5^j * 10^-j). It has
// exactly eight significant digits when d = m * 5^j lies in [10^7, 10^8),
// which needs j <= 11. Those are the values half-way between two seven-digit
// candidates; the rounded digits are d / 10 + 1.

// The significant digits (trailing zeros dropped) and the decimal exponent of
// the first digit, read back from a real text.
struct ReadBack {
  bool negative = false;
  std::string digits;
  int exponent = 0;
};

ReadBack ReadRealText(const std::string& text) {
  ReadBack result;
  result.negative = text[0] == '-';
  std::string body = text.substr(1);
  size_t e = body.find('e');
  if (e != std::string::npos) {
    result.exponent = std::stoi(body.substr(e + 1));
    body = body.substr(0, e);
    for (char c : body) {
      if (c != '.') result.digits += c;
    }
  } else if (body.compare(0, 2, "0.") == 0) {
    size_t first = body.find_first_not_of('0', 2);
    result.exponent = -static_cast<int>(first - 1);
    result.digits = body.substr(first);
  } else {
    size_t point = body.find('.');
    result.exponent = static_cast<int>(point == std::string::npos ? body.size() : point) - 1;
    for (char c : body) {
      if (c != '.') result.digits += c;
    }
  }
  while (result.digits.size() > 1 && result.digits.back() == '0') result.digits.pop_back();
  return result;
}

struct HalfwayCase {
  uint32_t odd;  // m
  int j;         // the value is m * 2^-j
};

std::vector<HalfwayCase> AllHalfwayCases() {
  std::vector<HalfwayCase> cases;
  uint64_t power5 = 1;
  for (int j = 0; j <= 11; ++j, power5 *= 5) {
    uint64_t low = (10000000 + power5 - 1) / power5;
    uint64_t high = (100000000 - 1) / power5;  // m * 5^j <= 99999999
    if (high >= (1u << 24)) high = (1u << 24) - 1;
    for (uint64_t m = low | 1; m <= high; m += 2) {
      if (j == 0 && m % 10 != 5) continue;
      cases.push_back({static_cast<uint32_t>(m), j});
    }
  }
  return cases;
}

TEST(FormatSingleTies, EveryHalfwayCaseRoundsAwayFromZero) {
  std::vector<HalfwayCase> cases = AllHalfwayCases();
  // Independent count: j = 0 gives the integers 10000005, 10000015, ...,
  // 16777215; j = 1 the odd m in [2000000, 2^24).
  ASSERT_GT(cases.size(), 677722u + 7388608u);

  std::atomic<uint64_t> failures{0};
  std::mutex reportLock;
  std::vector<std::string> reports;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (;;) {
      size_t begin = next.fetch_add(4096);
      if (begin >= cases.size()) return;
      size_t end = std::min(cases.size(), begin + 4096);
      for (size_t i = begin; i < end; ++i) {
        const HalfwayCase& c = cases[i];
        uint64_t d = c.odd;
        for (int k = 0; k < c.j; ++k) d *= 5;
        uint64_t rounded = d / 10 + 1;
        int exponent = 7 - c.j;
        if (rounded == 10000000) {
          rounded = 1000000;
          ++exponent;
        }
        std::string digits = std::to_string(rounded);
        while (digits.back() == '0') digits.pop_back();
        float value = static_cast<float>(c.odd) / static_cast<float>(1u << c.j);  // exact
        for (float signedValue : {value, -value}) {
          std::string fast = Text(FormatSingle, signedValue);
          ReadBack back = ReadRealText(fast);
          bool ok = back.negative == (signedValue < 0) && back.digits == digits &&
                    back.exponent == exponent &&
                    fast == Text(FormatSingleReference, signedValue);
          if (!ok && failures.fetch_add(1) < 10) {
            std::lock_guard<std::mutex> hold(reportLock);
            reports.push_back(std::to_string(c.odd) + "*2^-" + std::to_string(c.j) + " -> '" +
                              fast + "', expected digits " + digits + " exponent " +
                              std::to_string(exponent));
          }
        }
      }
    }
  };
  std::vector<std::thread> threads;
  unsigned count = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  for (const std::string& report : reports) ADD_FAILURE() << report;
  EXPECT_EQ(failures.load(), 0u);
}

// ---------------------------------------------------------------------------
// The fast path against the reference

// Compares FormatSingle with FormatSingleReference on patternAt(i) for i in
// [0, count), on all cores. Also checks that the fast path stays within
// kSingleTextCapacity bytes.
template <typename PatternAt>
void ExpectMatchesReference(uint64_t count, PatternAt patternAt) {
  std::atomic<uint64_t> failures{0};
  std::mutex reportLock;
  std::vector<std::string> reports;
  std::atomic<uint64_t> next{0};
  constexpr uint64_t kBlock = 1 << 16;
  auto work = [&] {
    char fast[32];
    char slow[32];
    for (;;) {
      uint64_t begin = next.fetch_add(kBlock);
      if (begin >= count) return;
      uint64_t end = std::min(count, begin + kBlock);
      for (uint64_t i = begin; i < end; ++i) {
        uint32_t bits = patternAt(i);
        float value = std::bit_cast<float>(bits);
        std::memset(fast, '#', sizeof fast);
        int fastLength = FormatSingle(value, fast);
        int slowLength = FormatSingleReference(value, slow);
        bool ok = fastLength == slowLength && fastLength <= kSingleTextCapacity &&
                  std::memcmp(fast, slow, static_cast<size_t>(fastLength)) == 0;
        for (int k = kSingleTextCapacity; k < 32; ++k) ok = ok && fast[k] == '#';
        if (!ok && failures.fetch_add(1) < 10) {
          char line[128];
          std::snprintf(line, sizeof line, "0x%08X: fast '%.*s', reference '%.*s'", bits,
                        std::min(fastLength, 32), fast, slowLength, slow);
          std::lock_guard<std::mutex> hold(reportLock);
          reports.push_back(line);
        }
      }
    }
  };
  std::vector<std::thread> threads;
  unsigned threadCount = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < threadCount; ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  for (const std::string& report : reports) ADD_FAILURE() << report;
  EXPECT_EQ(failures.load(), 0u) << "mismatches out of " << count;
}

uint64_t SplitMix64(uint64_t x) {
  x += 0x9E3779B97F4A7C15u;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

TEST(FormatSingle, MatchesReferenceOnRandomBitPatterns) {
  ExpectMatchesReference(4000000, [](uint64_t i) { return static_cast<uint32_t>(SplitMix64(i)); });
}

TEST(FormatSingle, MatchesReferenceOnTypicalSignalValues) {
  // Magnitudes 1e-3 to 1e3 with full mantissas, the bulk of a sample dump.
  ExpectMatchesReference(2000000, [](uint64_t i) {
    uint64_t r = SplitMix64(i + 0x5EED);
    uint32_t biased = 117 + static_cast<uint32_t>((r >> 32) % 20);  // 2^-10 .. 2^9
    return static_cast<uint32_t>(r & 0x807FFFFF) | biased << 23;
  });
}

TEST(FormatSingle, MatchesReferenceForEveryExponent) {
  // Every biased exponent and sign, with the edge mantissas and random ones.
  const uint32_t edges[] = {0, 1, 2, 3, 0x400000, 0x7FFFFD, 0x7FFFFE, 0x7FFFFF};
  constexpr uint64_t kPerExponent = 8 + 2048;
  ExpectMatchesReference(512 * kPerExponent, [&](uint64_t i) {
    uint32_t signAndExponent = static_cast<uint32_t>(i / kPerExponent);
    uint64_t k = i % kPerExponent;
    uint32_t mantissa = k < 8 ? edges[k] : static_cast<uint32_t>(SplitMix64(i)) & 0x7FFFFF;
    return signAndExponent << 23 | mantissa;
  });
}

TEST(FormatSingle, MatchesReferenceAroundEveryPowerOfTen) {
  // 64 neighbours on each side of the float nearest to each power of ten.
  std::vector<uint32_t> centres;
  for (int k = -45; k <= 38; ++k) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", k);
    centres.push_back(std::bit_cast<uint32_t>(std::strtof(text, nullptr)));
  }
  ExpectMatchesReference(centres.size() * 129, [&](uint64_t i) {
    uint32_t centre = centres[i / 129];
    int64_t offset = static_cast<int64_t>(i % 129) - 64;
    int64_t bits = static_cast<int64_t>(centre) + offset;
    if (bits < 0) bits = -bits;
    if (bits > 0x7F7FFFFF) bits = 0x7F7FFFFF;
    return static_cast<uint32_t>(bits) | (i % 2 == 0 ? 0x80000000u : 0u);
  });
}

TEST(FormatSinglePairs, MatchesReferenceTextsJoinedByBlanks) {
  // Runs of pairs of every length up to 64 from random bit patterns and
  // typical signal values, each checked against the reference texts joined
  // as "real imaginary" with nothing between pairs, and for no byte written
  // past the reported length.
  std::vector<float> elements(128);
  std::string expected;
  std::vector<char> text(64 * (2 * kSingleTextCapacity + 1) + 32);
  for (uint64_t round = 0; round < 4096; ++round) {
    for (size_t i = 0; i < elements.size(); ++i) {
      uint64_t r = SplitMix64(round * elements.size() + i);
      uint32_t bits = static_cast<uint32_t>(r);
      if (round % 2 != 0) bits = (bits & 0x807FFFFF) | (117 + static_cast<uint32_t>((r >> 32) % 20)) << 23;
      elements[i] = std::bit_cast<float>(bits);
    }
    const size_t pairs = static_cast<size_t>(round % 65);
    expected.clear();
    char part[32];
    for (size_t k = 0; k < 2 * pairs; ++k) {
      if (k % 2 != 0) expected += ' ';
      expected.append(part, static_cast<size_t>(FormatSingleReference(elements[k], part)));
    }
    std::fill(text.begin(), text.end(), '#');
    const size_t length = FormatSinglePairs(elements.data(), pairs, text.data());
    ASSERT_EQ(std::string(text.data(), length), expected) << "round " << round;
    EXPECT_LE(length, pairs * (2 * kSingleTextCapacity + 1));
    const size_t untouched = pairs * (2 * kSingleTextCapacity + 1);
    for (size_t k = untouched; k < text.size(); ++k) ASSERT_EQ(text[k], '#') << "round " << round;
  }
}

// The run of pairs (vector lanes where the processor has them) against the
// plain path, on the values elements[0 .. count) taken as pairs, and on the
// same values one element further on, so that every value is met both as a
// real and as an imaginary part and at every lane. Reports the first pair
// that differs.
void ExpectPairsMatchPlain(const std::vector<float>& elements, const char* what) {
  std::vector<char> fast, plain;
  for (size_t offset = 0; offset < 2 && offset < elements.size(); ++offset) {
    const float* first = elements.data() + offset;
    const size_t pairs = (elements.size() - offset) / 2;
    fast.assign(pairs * (2 * kSingleTextCapacity + 1) + 64, '#');
    plain.assign(fast.size(), '#');
    const size_t fastLength = FormatSinglePairs(first, pairs, fast.data());
    const size_t plainLength = FormatSinglePairsPlain(first, pairs, plain.data());
    ASSERT_LE(fastLength, pairs * (2 * kSingleTextCapacity + 1)) << what;
    for (size_t k = pairs * (2 * kSingleTextCapacity + 1); k < fast.size(); ++k) {
      ASSERT_EQ(fast[k], '#') << what << ": a byte written beyond the room the text may take";
    }
    if (fastLength == plainLength && std::memcmp(fast.data(), plain.data(), fastLength) == 0) continue;
    // The first pair whose text differs, formatted alone.
    for (size_t k = 0; k < pairs; ++k) {
      char one[2 * kSingleTextCapacity + 1 + 64];
      char two[2 * kSingleTextCapacity + 1 + 64];
      // Four pairs at once, as the vector lanes take them, then the one.
      const size_t group = k - k % 4;
      const size_t count = std::min<size_t>(4, pairs - group);
      std::vector<char> groupFast(count * (2 * kSingleTextCapacity + 1) + 64);
      std::vector<char> groupPlain(groupFast.size());
      const size_t a = FormatSinglePairs(first + 2 * group, count, groupFast.data());
      const size_t b = FormatSinglePairsPlain(first + 2 * group, count, groupPlain.data());
      if (a != b || std::memcmp(groupFast.data(), groupPlain.data(), a) != 0) {
        const int la = static_cast<int>(FormatSinglePairsPlain(first + 2 * k, 1, one));
        (void)two;
        FAIL() << what << ": pairs " << group << " to " << group + count - 1 << " (from 0x" << std::hex
               << std::bit_cast<uint32_t>(first[2 * group]) << ") give '" << std::string(groupFast.data(), a)
               << "', plain '" << std::string(groupPlain.data(), b) << "'; pair " << std::dec << k << " alone '"
               << std::string(one, static_cast<size_t>(la)) << "'";
      }
    }
    FAIL() << what << ": texts differ (" << fastLength << " and " << plainLength << " bytes)";
  }
}

TEST(FormatSinglePairs, VectorLanesMatchThePlainPathOnRandomAndTypicalValues) {
  if (!FormatSinglePairsIsVectorized()) GTEST_SKIP() << "no vector path on this processor";
  std::vector<float> elements(1 << 20);
  for (size_t i = 0; i < elements.size(); ++i) {
    const uint64_t r = SplitMix64(i + 0xD0D0);
    uint32_t bits = static_cast<uint32_t>(r);
    if (i % 3 != 0) bits = (bits & 0x807FFFFF) | (100 + static_cast<uint32_t>((r >> 32) % 60)) << 23;
    elements[i] = std::bit_cast<float>(bits);
  }
  ExpectPairsMatchPlain(elements, "random and typical values");
}

TEST(FormatSinglePairs, VectorLanesMatchThePlainPathAtEveryEdge) {
  if (!FormatSinglePairsIsVectorized()) GTEST_SKIP() << "no vector path on this processor";
  // Edge mantissas of every binade and sign, the neighbours of every power
  // of ten (where the decimal exponent changes within a binade and where the
  // rounding carries into the next power), every exact half-way case, and
  // the special values, placed so that lanes of the plain path and of the
  // vector path share groups of four pairs.
  std::vector<uint32_t> patterns;
  const uint32_t edges[] = {0, 1, 2, 3, 0x400000, 0x7FFFFD, 0x7FFFFE, 0x7FFFFF};
  for (uint32_t signAndExponent = 0; signAndExponent < 512; ++signAndExponent) {
    for (uint32_t mantissa : edges) patterns.push_back(signAndExponent << 23 | mantissa);
  }
  for (int k = -45; k <= 38; ++k) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", k);
    const int64_t centre = std::bit_cast<uint32_t>(std::strtof(text, nullptr));
    for (int64_t offset = -200; offset <= 200; ++offset) {
      const int64_t bits = std::clamp<int64_t>(centre + offset, 1, 0x7F7FFFFF);
      patterns.push_back(static_cast<uint32_t>(bits));
      patterns.push_back(static_cast<uint32_t>(bits) | 0x80000000u);
    }
  }
  for (const HalfwayCase& c : AllHalfwayCases()) {
    patterns.push_back(std::bit_cast<uint32_t>(static_cast<float>(c.odd) / static_cast<float>(1u << c.j)));
  }
  for (uint32_t special : {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0x00000001u}) {
    for (int copies = 0; copies < 64; ++copies) patterns.push_back(special);
  }
  std::mt19937_64 random(24);
  std::shuffle(patterns.begin(), patterns.end(), random);
  std::vector<float> elements(patterns.size());
  for (size_t i = 0; i < patterns.size(); ++i) elements[i] = std::bit_cast<float>(patterns[i]);
  ExpectPairsMatchPlain(elements, "edge values");
}

// On demand (ctest -L exhaustive): all 2^32 bit patterns.
TEST(FormatSingleExhaustive, MatchesReferenceForEveryBitPattern) {
  ExpectMatchesReference(uint64_t{1} << 32, [](uint64_t i) { return static_cast<uint32_t>(i); });
}

TEST(FormatSingleExhaustive, PairsMatchThePlainPathForEveryBitPattern) {
  if (!FormatSinglePairsIsVectorized()) GTEST_SKIP() << "no vector path on this processor";
  // Every pattern once as a real and once as an imaginary part, in blocks
  // of 2^16 consecutive patterns; the plain path is FormatSingle, checked
  // against the reference above.
  constexpr uint64_t kBlock = 1 << 16;
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> failures{0};
  auto work = [&] {
    std::vector<float> elements(kBlock + 1);
    std::vector<char> fast(kBlock / 2 * (2 * kSingleTextCapacity + 1));
    std::vector<char> plain(fast.size());
    for (;;) {
      const uint64_t begin = next.fetch_add(kBlock);
      if (begin >= (uint64_t{1} << 32)) return;
      for (uint64_t i = 0; i <= kBlock; ++i) elements[i] = std::bit_cast<float>(static_cast<uint32_t>(begin + i));
      for (size_t offset = 0; offset < 2; ++offset) {
        const size_t a = FormatSinglePairs(elements.data() + offset, kBlock / 2, fast.data());
        const size_t b = FormatSinglePairsPlain(elements.data() + offset, kBlock / 2, plain.data());
        if (a != b || std::memcmp(fast.data(), plain.data(), a) != 0) {
          if (failures.fetch_add(1) < 10) {
            std::fprintf(stderr, "block from 0x%08llX (offset %zu) differs\n", static_cast<unsigned long long>(begin),
                         offset);
          }
        }
      }
    }
  };
  std::vector<std::thread> threads;
  const unsigned threadCount = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < threadCount; ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0u) << "blocks of 2^16 patterns that differ";
}

}  // namespace
