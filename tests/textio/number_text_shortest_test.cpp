// The shortest text of a double: it reads back as the same double, has no
// more digits than needed, and is laid out as JSON and JavaScript write
// numbers.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "textio/number_parse.h"
#include "textio/number_text.h"

namespace {

std::string Shortest(double value) {
  char text[kShortestDoubleTextCapacity];
  const int length = FormatShortestDouble(value, text);
  EXPECT_LE(length, kShortestDoubleTextCapacity - 1);
  return std::string(text, static_cast<size_t>(length));
}

TEST(ShortestDouble, LaysNumbersOutAsJavaScriptDoes) {
  struct Case {
    double value;
    const char* text;
  };
  // Each as JavaScript's String(value) gives it.
  const Case cases[] = {
      {137500000, "137500000"},
      {1665.3139305057846, "1665.3139305057846"},
      {0.1, "0.1"},
      {1, "1"},
      {0, "0"},
      {-2.5, "-2.5"},
      {123e18, "123000000000000000000"},
      {1e21, "1e+21"},
      {1.5e21, "1.5e+21"},
      {0.000001, "0.000001"},
      {1.5e-7, "1.5e-7"},
      {1e-7, "1e-7"},
      {4294967295.5, "4294967295.5"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {32767.0 / 19.67617, "1665.3139305057846"},
      {9007199254740993.0, "9007199254740992"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shortest(c.value), c.text) << c.text;
}

// The digits and the exponent of a text in either form.
struct Digits {
  std::string digits;
  int point = 0;  // value = 0.digits times 10^point
};

Digits DigitsOf(const std::string& text) {
  Digits d;
  int exponent = 0;
  size_t e = text.find_first_of("eE");
  const std::string mantissa = text.substr(0, e);
  if (e != std::string::npos) exponent = std::stoi(text.substr(e + 1));
  const size_t dot = mantissa.find('.');
  const std::string whole = mantissa.substr(0, dot);
  const std::string fraction = dot == std::string::npos ? "" : mantissa.substr(dot + 1);
  std::string all = whole + fraction;
  int point = static_cast<int>(whole.size()) + exponent;
  while (!all.empty() && all[0] == '0') {
    all.erase(0, 1);
    --point;
  }
  while (!all.empty() && all.back() == '0') all.pop_back();
  d.digits = all;
  d.point = point;
  return d;
}

// Against the C++ library's own shortest conversion (std::to_chars, an
// independent algorithm), on random bit patterns and on integers and
// decimal fractions of the kind given as frequencies. The two choose the
// same digits but where the shortest length has two candidates, which
// lies at the bottom of a binade only.
TEST(ShortestDouble, MatchesTheLibrarysShortestDigits) {
  std::mt19937_64 random(20150816);
  int compared = 0;
  for (int i = 0; i < 50000; ++i) {
    double value;
    if (i % 4 == 0) {
      value = static_cast<double>(random() % 100000000000ull) / std::pow(10.0, static_cast<double>(random() % 12));
    } else {
      uint64_t bits = random() & 0x7FFFFFFFFFFFFFFFull;
      std::memcpy(&value, &bits, sizeof value);
    }
    if (!std::isfinite(value) || value == 0) continue;
    const std::string ours = Shortest(value);
    ASSERT_EQ(TextToDouble(ours.data(), ours.size()), value) << ours;
    char library[64];
    const std::string libraryText(
        library, static_cast<size_t>(
                     std::to_chars(library, library + sizeof library, value, std::chars_format::scientific).ptr - library));
    const Digits expected = DigitsOf(libraryText);
    const Digits got = DigitsOf(ours);
    uint64_t significand;
    std::memcpy(&significand, &value, sizeof value);
    if ((significand & 0xFFFFFFFFFFFFFull) == 0) {
      EXPECT_EQ(got.digits.size(), expected.digits.size()) << ours;
      continue;
    }
    ASSERT_EQ(got.digits, expected.digits) << ours << " against " << libraryText;
    ASSERT_EQ(got.point, expected.point) << ours;
    ++compared;
  }
  EXPECT_GT(compared, 47000);
}

}  // namespace
