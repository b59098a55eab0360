#include "textio/text_to_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <thread>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/generated_text.h"
#include "support/test_support.h"
#include "textio/field_reference.h"
#include "textio/text_to_number_internal.h"

namespace {

// The field the reader makes of text (the text of one field as it stands in
// a file): its stored characters and real-number mark.
Field FieldOf(const std::string& text) {
  ReferenceInput input;
  input.bytes = text;
  ReferenceField read = ReferenceReadField(input);
  Field field;
  std::memcpy(field.text, read.text.data(), read.text.size());
  field.length = static_cast<int>(read.text.size());
  field.realMark = read.realMark;
  return field;
}

double TextToDoubleOf(const std::string& text) { return TextToDouble(text.data(), text.size()); }

const double kInf = std::numeric_limits<double>::infinity();

TEST(TextToDouble, ConvertsTheLongestLeadingNumber) {
  struct Case {
    const char* text;
    double expected;
  };
  const Case cases[] = {
      // two-character pieces of a time text
      {"0-", 0.0},
      {"-5", -5.0},
      {"-1", -1.0},
      {"12", 12.0},
      {"00", 0.0},
      {"-0", -0.0},
      // based text as a 64-bit integer
      {"&H1F", 31.0},
      {"&hff", 255.0},
      {"&B101", 5.0},
      {"&O17", 15.0},
      {"&17", 15.0},
      {"&X1", 0.0},
      {"&b2", 0.0},
      {"&o8", 0.0},
      {"&", 0.0},
      {"&HFFFFFFFFFFFFFFFF", -1.0},
      {"&H10000000000000001", 1.0},
      {"&H7FFFFFFFFFFFFFFF", 9223372036854775807.0},
      {"  &H10", 16.0},
      // decimal forms
      {"  7", 7.0},
      {"\t2", 2.0},
      {"+.5e1", 5.0},
      {".5", 0.5},
      {"5.", 5.0},
      {".", 0.0},
      {"+", 0.0},
      {"-", 0.0},
      {"", 0.0},
      {"   ", 0.0},
      {"1.5.5", 1.5},
      {"12abc", 12.0},
      {"abc", 0.0},
      {"1 2", 1.0},
      {"- 1", 0.0},
      {"0.1", 0.1},
      {"-0.0e5", -0.0},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      // exponents: D/d read as E/e, an exponent needs a digit
      {"1d3", 1000.0},
      {"1D3", 1000.0},
      {"2.5D-1", 0.25},
      {"1e", 1.0},
      {"1e+", 1.0},
      {"1E-", 1.0},
      {"1e5x", 1e5},
      {"1ee5", 1.0},
      {"1e+05", 1e5},
      {"7E-0", 7.0},
      // no spelled-out values and no hexadecimal floating text
      {"inf", 0.0},
      {"-infinity", 0.0},
      {"nan", 0.0},
      {"0x1p3", 0.0},
      // range ends
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1e99999999999999999999", kInf},
      {"1.7976931348623157e308", DBL_MAX},
      {"1.7976931348623159e308", kInf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"1e-99999999999999999999", 0.0},
      {"4.9e-324", std::bit_cast<double>(uint64_t{1})},
      {"2.4703282292062328e-324", std::bit_cast<double>(uint64_t{1})},
      {"2.4703282292062327e-324", 0.0},
      {"2.2250738585072014e-308", DBL_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<uint64_t>(TextToDoubleOf(c.text)), std::bit_cast<uint64_t>(c.expected))
        << "«" << c.text << "»";
  }
}

TEST(TextToDouble, PlacesTheDecimalExponentOfLongMantissas) {
  const std::string zeros(400, '0');
  EXPECT_EQ(TextToDoubleOf("0." + zeros + "1e400"), 0.1);
  EXPECT_EQ(TextToDoubleOf("1" + zeros + "e-400"), 1.0);
  EXPECT_EQ(TextToDoubleOf("1" + zeros + "e-100"), 1e300);
  EXPECT_EQ(TextToDoubleOf("1" + zeros), kInf);
  EXPECT_EQ(std::bit_cast<uint64_t>(TextToDoubleOf("-0." + zeros + "1")), std::bit_cast<uint64_t>(-0.0));
  // A long mantissa with a D exponent goes the slow way through a copy.
  EXPECT_EQ(TextToDoubleOf(std::string("1").append(200, '0') + "D-200"), 1.0);
  EXPECT_EQ(TextToDoubleOf(std::string("3").append(200, '0') + "d-201x"), 0.3);
}

TEST(FieldToInt32, ConvertsIntegerAndRealFields) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  const Case cases[] = {
      {"20150816", 20150816}, {"072600", 72600}, {"", 0}, {"-", 0}, {"+7", 7}, {"abc", 0},
      {"12abc", 12}, {"\" -5\"", -5},
      // real fields: nearest double, halves to even, out of range to INT32_MIN
      {"2.5", 2}, {"3.5", 4}, {"-2.5", -2}, {"-3.5", -4}, {"0.5", 0}, {"1.5", 2}, {"-0.5", 0},
      {"0.49999999999999994", 0}, {"1e3", 1000}, {"1d3", 1000}, {"7.", 7},
      {"1e10", INT32_MIN}, {"-1e10", INT32_MIN}, {"1e400", INT32_MIN}, {"-1e400", INT32_MIN},
      {"2147483647.4", INT32_MAX}, {"2147483647.5", INT32_MIN}, {"-2147483648.5", INT32_MIN},
      {"-2147483648.6", INT32_MIN}, {"-2147483647.5", INT32_MIN}, {"-2147483646.5", -2147483646},
      // 32-bit integer arithmetic: wrap, and saturation of the magnitude
      {"3000000000", -1294967296}, {"2147483648", INT32_MIN}, {"4294967294", -2},
      {"4294967295", -1}, {"4294967296", -1}, {"99999999999", -1}, {"-99999999999", -1},
      {"-4294967295", 1}, {"-4294967296", -1}, {"-2147483648", INT32_MIN},
      // based text wraps modulo 2^32
      {"&H1F", 31}, {"&B101", 5}, {"&O17", 15}, {"&17", 15}, {"&X1", 0}, {"&HFFFFFFFF", -1},
      {"&H100000005", 5}, {"&H7FFFFFFF", INT32_MAX}, {"&H1D", 29}, {"&H1.5", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FieldToInt32(FieldOf(c.text)), c.expected) << "«" << c.text << "»";
  }
}

TEST(FieldToSingle, RoundsIntegerTextOnceAndDecimalTextThroughDouble) {
  struct Case {
    std::string text;
    uint32_t expected;
  };
  const Case cases[] = {
      {"0.5", 0x3F000000}, {"", 0}, {"abc", 0}, {"-0", 0}, {"-0.0", 0x80000000},
      {"1d3", 0x447A0000}, {"&H1F", 0x41F80000}, {"&HFFFFFFFFFFFFFFFF", 0xBF800000},
      {"16777217", 0x4B800000}, {"16777219", 0x4B800002}, {"16777217.0", 0x4B800000},
      {"1e39", 0x7F800000}, {"-1e39", 0xFF800000}, {"3.4028235e38", 0x7F7FFFFF},
      {"3.4028236e38", 0x7F800000}, {"1e-50", 0}, {"-1e-50", 0x80000000}, {"1e-45", 0x00000001},
      {"1.2345678E-03", 0x3AA1D139},
      // 1 + 2^-24 + 2^-60: the nearest double is the float halfway 1 + 2^-24,
      // which goes to the even neighbour 1; a direct rounding would go up.
      {"1.000000059604644776257986737988403547205962240695953369140625", 0x3F800000},
      // h + 1 for the float halfway h = 100000002725642240: 18 characters of
      // integer text round once (up); 19 characters go through the double h
      // and then to the even neighbour (down).
      {"100000002725642241", 0x5BB1A2BD},
      {"0100000002725642241", 0x5BB1A2BC},
      // Based text of any length takes the integer conversion.
      {"&H0000000000000000000000001F", 0x41F80000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::bit_cast<uint32_t>(FieldToSingle(FieldOf(c.text))), c.expected) << "«" << c.text << "»";
  }
}

// White space in C's sense before a number: the decimal conversions skip
// it, the integer conversion only in its decimal branch (before that, only
// blanks, so white space before "&" leaves no number). VT and FF are the two
// that a field can begin with; the reader splits at the others.
TEST(Conversions, SkipWhiteSpaceBeforeADecimalNumber) {
  struct Case {
    std::string fileText;  // the field as it stands in a file
    int32_t int32;
    float single;
    double textToDouble;  // of the field's stored text
  };
  const Case cases[] = {
      {"\v1", 1, 1.0f, 1.0},
      {"\f20150816", 20150816, 20150816.0f, 20150816.0},
      {"\v-5", -5, -5.0f, -5.0},
      {"\f1.5", 2, 1.5f, 1.5},
      {"\v\f1d3", 1000, 1000.0f, 1000.0},
      {std::string("\v").append(20, '1'), -1, static_cast<float>(11111111111111111111.0), 11111111111111111111.0},
      {"\"\v\f \t+7\"", 7, 7.0f, 7.0},
      {"\v&H1F", 0, 0.0f, 0.0},
      {"-\v1", 0, 0.0f, 0.0},
      {"1\v2", 1, 1.0f, 1.0},
  };
  for (const Case& c : cases) {
    const Field field = FieldOf(c.fileText);
    const std::string stored(field.text, static_cast<size_t>(field.length));
    EXPECT_EQ(FieldToInt32(field), c.int32) << "«" << c.fileText << "»";
    EXPECT_EQ(std::bit_cast<uint32_t>(FieldToSingle(field)), std::bit_cast<uint32_t>(c.single))
        << "«" << c.fileText << "»";
    EXPECT_EQ(TextToDoubleOf(stored), c.textToDouble) << "«" << c.fileText << "»";
  }
  // TextToDouble takes any text: every kind of white space before a number,
  // and blanks alone before based text.
  EXPECT_EQ(TextToDoubleOf(" \t\n\v\f\r4.5"), 4.5);
  EXPECT_EQ(TextToDoubleOf("  &H10"), 16.0);
  EXPECT_EQ(TextToDoubleOf("\t&H10"), 0.0);
  EXPECT_EQ(TextToDoubleOf("\n&H10"), 0.0);
}

// Random decimal text of every shape the conversion distinguishes.
std::string RandomDecimalText(std::mt19937_64& random) {
  std::string text;
  if (Pick(random, 8) == 0) text += Pick(random, 2) ? " " : "\t";
  if (Pick(random, 3) == 0) text += Pick(random, 2) ? '-' : '+';
  const int lengthClass = Pick(random, 4);
  const int maxDigits = lengthClass == 0 ? 4 : lengthClass == 1 ? 12 : lengthClass == 2 ? 22 : 60;
  if (Pick(random, 6) == 0) text += std::string(static_cast<size_t>(Pick(random, 30)), '0');
  AppendRandomDigits(random, text, Pick(random, maxDigits), 5, "0");
  if (Pick(random, 2)) {
    text += '.';
    if (Pick(random, 6) == 0) text += std::string(static_cast<size_t>(Pick(random, 30)), '0');
    AppendRandomDigits(random, text, Pick(random, maxDigits), 5, "0");
  }
  if (Pick(random, 3)) {
    AppendExponentLetter(random, text);
    if (Pick(random, 2)) text += Pick(random, 2) ? '-' : '+';
    const int range = Pick(random, 4) == 0 ? 400 : 40;
    text += std::to_string(Pick(random, range));
  }
  if (Pick(random, 4) == 0) text += "x.e1"[Pick(random, 4)];
  return text;
}

TEST(TextToDouble, MatchesStrtodOnRandomDecimalText) {
  std::mt19937_64 random(20150816);
  for (int i = 0; i < 300000; ++i) {
    const std::string text = RandomDecimalText(random);
    ASSERT_EQ(std::bit_cast<uint64_t>(TextToDoubleOf(text)), std::bit_cast<uint64_t>(ReferenceTextToDouble(text)))
        << "«" << text << "»";
  }
}

// The exact decimal expansion of a long double, trailing zeros removed.
std::string ExactDecimal(long double value) {
  char buffer[6000];
  std::snprintf(buffer, sizeof buffer, "%.5000Le", value);
  std::string text(buffer);
  size_t e = text.find('e');
  std::string mantissa = text.substr(0, e);
  mantissa.erase(mantissa.find_last_not_of('0') + 1);
  if (mantissa.back() == '.') mantissa.pop_back();
  return mantissa + text.substr(e);
}

// Variants of the exact decimal text of a halfway point: itself, cut to
// fewer significant digits, and the cut with its last digit raised.
std::vector<std::string> NearHalfwayTexts(const std::string& exact) {
  std::vector<std::string> texts{exact};
  size_t e = exact.find('e');
  std::string mantissa = exact.substr(0, e), exponent = exact.substr(e);
  for (size_t keep : {10, 17, 18, 19, 20, 25, 40, 60}) {
    if (mantissa.size() <= keep + 1) continue;
    std::string cut = mantissa.substr(0, keep + 1);
    texts.push_back(cut + exponent);
    std::string raised = cut;
    size_t i = raised.size() - 1;
    while (raised[i] == '9' || raised[i] == '.') {
      if (raised[i] == '9') raised[i] = '0';
      --i;
    }
    raised[i] = static_cast<char>(raised[i] + 1);
    texts.push_back(raised + exponent);
  }
  texts.push_back(mantissa + "0000000000000000000001" + exponent);
  return texts;
}

TEST(TextToDouble, RoundsTextNearDoubleHalfwayPointsCorrectly) {
  std::mt19937_64 random(172600);
  for (int i = 0; i < 3000; ++i) {
    // Positive normal doubles from 1e-40 to 1e40 and a few from the extremes.
    const int binary = i % 10 == 0 ? static_cast<int>(random() % 2040) - 1020
                                   : static_cast<int>(random() % 266) - 133;
    const double value = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, binary);
    const long double midpoint =
        static_cast<long double>(value) +
        static_cast<long double>(std::nextafter(value, kInf) - value) / 2;
    for (const std::string& text : NearHalfwayTexts(ExactDecimal(midpoint))) {
      ASSERT_EQ(std::bit_cast<uint64_t>(TextToDoubleOf(text)), std::bit_cast<uint64_t>(ReferenceTextToDouble(text)))
          << "«" << text << "»";
    }
  }
}

TEST(FieldToSingle, RoundsTextNearFloatHalfwayPointsThroughDouble) {
  std::mt19937_64 random(92600);
  int differsFromDirect = 0;
  for (int i = 0; i < 20000; ++i) {
    const int binary = static_cast<int>(random() % 250) - 125;
    const float value = std::ldexp(1.0f + static_cast<float>(random() >> 41) * 0x1p-23f, binary);
    const double midpoint = static_cast<double>(value) +
                            (static_cast<double>(std::nextafter(value, INFINITY)) - value) / 2;
    for (std::string text : NearHalfwayTexts(ExactDecimal(midpoint))) {
      if (text.size() > static_cast<size_t>(kMaxFieldLength)) continue;
      const Field field = FieldOf(text);
      ASSERT_TRUE(field.realMark);
      const float expected = static_cast<float>(ReferenceDecimal(text));
      ASSERT_EQ(std::bit_cast<uint32_t>(FieldToSingle(field)), std::bit_cast<uint32_t>(expected)) << "«" << text << "»";
      if (std::strtof(text.c_str(), nullptr) != expected) ++differsFromDirect;
    }
  }
  // The texts do reach the cases where the double rounding decides.
  EXPECT_GT(differsFromDirect, 100);
}

TEST(FieldToSingle, MatchesTheReferenceOnRandomFields) {
  std::mt19937_64 random(1234567);
  for (int i = 0; i < 200000; ++i) {
    std::string text = RandomDecimalText(random);
    if (i % 3 == 0) {
      text = std::string("&") + "HhBbOo7X"[random() % 8];
      for (int n = static_cast<int>(random() % 30); n > 0; --n) text += "0123456789ABCDEFabcdefg"[random() % 23];
    }
    text = text.substr(0, static_cast<size_t>(kMaxFieldLength));
    const Field field = FieldOf(text);
    ReferenceField reference{std::string(field.text, static_cast<size_t>(field.length)), field.realMark};
    ASSERT_EQ(std::bit_cast<uint32_t>(FieldToSingle(field)), std::bit_cast<uint32_t>(ReferenceSingle(reference)))
        << "«" << text << "»";
    ASSERT_EQ(FieldToInt32(field), ReferenceInt32(reference)) << "«" << text << "»";
  }
}

// PlainNumberToSingle on text followed by filler, in a heap block that ends
// exactly at the read-ahead, so that a sanitizer build sees any read
// beyond it.
struct PlainResult {
  bool taken;
  ptrdiff_t length;
  float value;
};

PlainResult ConvertPlain(const std::string& text, char filler) {
  const size_t size = std::max(text.size() + 1, kPlainNumberReadAhead);
  std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
  std::memset(block.get(), static_cast<unsigned char>(filler), size);
  std::memcpy(block.get(), text.data(), text.size());
  const unsigned char* end = nullptr;
  float value = 12345.0f;
  const bool taken = PlainNumberToSingle(block.get(), end, value);
  return {taken, taken ? end - block.get() : 0, value};
}

// The number's field converted by the reference: strtod through double,
// or integer text rounded once.
float ReferenceSingleOf(const std::string& text) {
  ReferenceInput input;
  input.bytes = text;
  return ReferenceSingle(ReferenceReadField(input));
}

// Random plain numbers of every length the conversion distinguishes.
std::string RandomPlainNumber(std::mt19937_64& random) {
  std::string text;
  if (Pick(random, 2)) text += "+-"[Pick(random, 2)];
  const int total = Pick(random, 22);
  const int integerDigits = Pick(random, total + 1);
  if (Pick(random, 8) == 0) text += std::string(static_cast<size_t>(Pick(random, 6)), '0');
  AppendRandomDigits(random, text, integerDigits, 6, "09");
  if (Pick(random, 5) != 0) {
    text += '.';
    AppendRandomDigits(random, text, total - integerDigits, 6, "09");
  }
  if (Pick(random, 3) != 0) {
    AppendExponentLetter(random, text);
    if (Pick(random, 3) != 0) text += "+-"[Pick(random, 2)];
    const int range = Pick(random, 3) == 0 ? 400 : 50;
    std::string exponent = std::to_string(Pick(random, range));
    if (Pick(random, 8) == 0) exponent = "0" + exponent;
    text += exponent.substr(0, static_cast<size_t>(1 + Pick(random, 5)));
  }
  return text;
}

TEST(PlainNumberToSingle, AgreesWithTheReferenceWhereverItConverts) {
  std::mt19937_64 random(20150817);
  int taken = 0;
  for (int i = 0; i < 400000; ++i) {
    const std::string text = RandomPlainNumber(random);
    const PlainResult result = ConvertPlain(text, " ,\r\n\t"[i % 5]);
    if (!result.taken) continue;
    ++taken;
    ASSERT_EQ(result.length, static_cast<ptrdiff_t>(text.size())) << "«" << text << "»";
    ASSERT_EQ(std::bit_cast<uint32_t>(result.value), std::bit_cast<uint32_t>(ReferenceSingleOf(text)))
        << "«" << text << "»";
    ASSERT_EQ(std::bit_cast<uint32_t>(result.value), std::bit_cast<uint32_t>(FieldToSingle(FieldOf(text))))
        << "«" << text << "»";
  }
  EXPECT_GT(taken, 250000);
}

TEST(PlainNumberToSingle, TakesTheShapesItPromisesAndNoOther) {
  struct Case {
    const char* text;
    ptrdiff_t length;  // 0: not taken
  };
  const Case cases[] = {
      {"1", 1}, {"-7", 2}, {"+7.", 3}, {".5", 2}, {"0.010322982", 11}, {"6.26245660E-04", 14},
      {"4.914519e-04", 12}, {"1D3", 3}, {"1d+0003", 7}, {"-0", 2}, {"-0.0", 4},
      {"1234567890123456789", 19}, {"1.234567890123456789E-5", 23}, {"0.000000000000000001", 20},
      {"123456789012345678", 18}, {"-123456789012345678", 19},
      // more than 19 digits, leading zeros counted; five exponent digits
      {"12345678901234567890", 0}, {"0.0000000000000000001", 0}, {"1E12345", 0},
      // not numbers of this shape (an exponent letter needs digits): the
      // field reader's general path reads them
      {"", 0}, {".", 0}, {"-", 0}, {"+.E5", 0}, {"1e", 0}, {"1e+", 0}, {"1.5E-x", 0},
      {"&H1F", 0}, {" 1", 0}, {"\"1\"", 0},
  };
  for (const Case& c : cases) {
    const PlainResult result = ConvertPlain(c.text, ' ');
    ASSERT_EQ(result.taken, c.length != 0) << "«" << c.text << "»";
    if (!result.taken) continue;
    EXPECT_EQ(result.length, c.length) << "«" << c.text << "»";
    EXPECT_EQ(std::bit_cast<uint32_t>(result.value), std::bit_cast<uint32_t>(ReferenceSingleOf(c.text)))
        << "«" << c.text << "»";
  }
}

TEST(PlainNumberToSingle, RoundsHalfwayAndRangeEdgesLikeTheReference) {
  std::vector<std::string> texts;
  // Texts near the halfway points of doubles and of floats, cut to 19
  // digits or fewer (longer ones are not taken).
  std::mt19937_64 random(5150);
  for (int i = 0; i < 3000; ++i) {
    const int binary = i % 4 == 0 ? static_cast<int>(random() % 2040) - 1020 : static_cast<int>(random() % 280) - 150;
    const double value = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, binary);
    const long double midpoint =
        static_cast<long double>(value) + static_cast<long double>(std::nextafter(value, kInf) - value) / 2;
    for (const std::string& text : NearHalfwayTexts(ExactDecimal(midpoint))) texts.push_back(text);
    const float single = std::ldexp(1.0f + static_cast<float>(random() >> 41) * 0x1p-23f, binary % 126);
    const double singleMidpoint =
        static_cast<double>(single) + (static_cast<double>(std::nextafter(single, INFINITY)) - single) / 2;
    for (const std::string& text : NearHalfwayTexts(ExactDecimal(singleMidpoint))) texts.push_back(text);
  }
  // The ends of the binary32 and binary64 ranges, and exact integers.
  for (const char* text : {"3.4028235E38", "3.40282356779733661637539395458142568448E38", "3.4028236E38", "1.17549435E-38",
                           "1.1754942E-38", "1.4E-45", "7.0064923216240862E-46", "7.0064923216240861E-46", "1E-46",
                           "1.7976931348623157E308", "1.7976931348623159E308", "2.2250738585072014E-308",
                           "4.9406564584124654E-324", "1E-400", "1E400", "9007199254740993", "9007199254740993.0",
                           "18446744073709551615", "9999999999999999999", "9999999999999999999E-19",
                           "0.0000000000000000000", "000000000000000001E-4", "1000000000000000000E3"}) {
    texts.push_back(text);
  }
  int taken = 0;
  for (const std::string& text : texts) {
    for (const std::string& signedText : {text, "-" + text}) {
      const PlainResult result = ConvertPlain(signedText, '\n');
      if (!result.taken) continue;
      ++taken;
      ASSERT_EQ(result.length, static_cast<ptrdiff_t>(signedText.size())) << "«" << signedText << "»";
      ASSERT_EQ(std::bit_cast<uint32_t>(result.value), std::bit_cast<uint32_t>(ReferenceSingleOf(signedText)))
          << "«" << signedText << "»";
    }
  }
  EXPECT_GT(taken, 20000);
}

TEST(DecimalToDoubleWidely, RoundsEveryPowerOfTenOfTheTableLikeStrtod) {
  // Every entry of the powers of five, with mantissas of 1 to 19 digits.
  std::mt19937_64 random(17);
  int decided = 0;
  for (int q = -350; q <= 320; ++q) {
    for (int i = 0; i < 60; ++i) {
      const int length = 1 + i % 19;
      uint64_t w = 1 + random() % 9;
      for (int n = 1; n < length; ++n) w = w * 10 + (i % 7 == 0 ? 9 * (random() % 2) : random() % 10);
      double value = -1.0;
      if (!DecimalToDoubleWidely(w, q, value)) continue;
      ++decided;
      const std::string text = std::to_string(w) + "e" + std::to_string(q);
      ASSERT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(std::strtod(text.c_str(), nullptr)))
          << "«" << text << "»";
    }
  }
  EXPECT_GT(decided, 35000);
}

TEST(DecimalTextToDouble, CutsLongMantissasAfterNineteenSignificantDigits) {
  // Twenty and more digits: the value between the cut and the cut plus one
  // in the last kept digit, or on a halfway point that only the exact
  // conversion settles.
  std::mt19937_64 random(99);
  for (int i = 0; i < 100000; ++i) {
    std::string text;
    if (i % 3 == 0) text.append("0.").append(random() % 30, '0');
    const int length = 20 + static_cast<int>(random() % 30);
    text += static_cast<char>('1' + random() % 9);
    for (int n = 1; n < length; ++n) text += static_cast<char>('0' + (random() % 4 == 0 ? 0 : random() % 10));
    if (i % 2 == 0) text.append("e").append(std::to_string(static_cast<int>(random() % 80) - 40));
    ASSERT_EQ(std::bit_cast<uint64_t>(TextToDoubleOf(text)), std::bit_cast<uint64_t>(ReferenceTextToDouble(text)))
        << "«" << text << "»";
  }
}

// On demand (ctest -L exhaustive): every finite binary32 value printed as
// "%.9E" and as its shortest digits, through the fast conversion and the
// general one, against strtod through double.
TEST(PlainNumberToSingleExhaustive, ReadsEveryFloatAsPrinted) {
  constexpr uint64_t kCount = uint64_t{1} << 32;
  constexpr uint64_t kBlock = 1 << 16;
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> failures{0};
  std::atomic<uint64_t> notTaken{0};
  std::mutex reportLock;
  std::vector<std::string> reports;
  auto work = [&] {
    char text[128];
    const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
      const uint64_t begin = next.fetch_add(kBlock);
      if (begin >= kCount) return;
      for (uint64_t i = begin; i < begin + kBlock; ++i) {
        const float single = std::bit_cast<float>(static_cast<uint32_t>(i));
        if (!std::isfinite(single)) continue;
        // "%.9E", shortest digits with an exponent, shortest digits fixed
        for (int form = 0; form < 3; ++form) {
          std::memset(text, ' ', sizeof text);
          int length;
          if (form == 0) {
            length = std::snprintf(text, sizeof text, "%.9E", static_cast<double>(single));
          } else {
            length = static_cast<int>(std::to_chars(text, text + 64, single,
                                                    form == 1 ? std::chars_format::scientific : std::chars_format::fixed)
                                          .ptr -
                                      text);
          }
          text[length] = '\0';
          const uint32_t expected = std::bit_cast<uint32_t>(static_cast<float>(std::strtod(text, nullptr)));
          // A field of integer text of up to 18 characters is an integer,
          // rounded once: "-0" is +0.
          const bool integerText = form == 2 && std::strchr(text, '.') == nullptr && length <= 18;
          const uint32_t fieldExpected =
              integerText ? std::bit_cast<uint32_t>(static_cast<float>(std::strtoll(text, nullptr, 10))) : expected;
          text[length] = ' ';
          const unsigned char* end = nullptr;
          float value = 0.0f;
          const bool taken = PlainNumberToSingle(bytes, end, value);
          // The forms of the bulk read's first run, where they take the text.
          float printed = 0.0f;
          float generally = 0.0f;
          float fixed = 0.0f;
          const unsigned printedLength = form == 2 ? 0 : PrintedNumberToSingle(bytes, printed);
          const unsigned generalLength = form == 2 ? 0 : ExponentFormToSingle(bytes, generally);
          const unsigned fixedLength = FixedFormToSingle(bytes, fixed);
          const bool formsOk = printedLength == generalLength &&
                               (printedLength == 0 || (printedLength == static_cast<unsigned>(length) &&
                                                       std::bit_cast<uint32_t>(printed) == expected &&
                                                       std::bit_cast<uint32_t>(generally) == expected)) &&
                               (fixedLength == 0 || (form == 2 && fixedLength == static_cast<unsigned>(length) &&
                                                     std::bit_cast<uint32_t>(fixed) == fieldExpected));
          const bool ok =
              formsOk && (!taken || (end - bytes == length && std::bit_cast<uint32_t>(value) == fieldExpected)) &&
              std::bit_cast<uint32_t>(FieldTextToSingle(text, static_cast<size_t>(length), true)) == expected;
          if (!taken && form != 2) notTaken.fetch_add(1);
          if (!ok && failures.fetch_add(1) < 10) {
            std::lock_guard<std::mutex> lock(reportLock);
            reports.push_back("«" + std::string(text, static_cast<size_t>(length)) + "»");
          }
        }
      }
    }
  };
  std::vector<std::thread> threads;
  const unsigned count = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < count; ++t) threads.emplace_back(work);
  for (std::thread& thread : threads) thread.join();
  for (const std::string& report : reports) ADD_FAILURE() << report;
  EXPECT_EQ(failures.load(), 0u);
  // The plain fast path gives up on the exponent forms only on the rare
  // texts next to a halfway point.
  EXPECT_LT(notTaken.load(), 100u);
}

}  // namespace

// The printed forms checked character by character: [+-]d, a point with up
// to 9 digits or no point, an exponent letter E, e, D or d, the exponent's
// sign and two digits. The length of the form, 0 when the text does not
// start with it.
size_t PrintedFormLength(const std::string& text) {
  size_t i = text[0] == '+' || text[0] == '-' ? 1 : 0;
  auto digit = [&](size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  if (!digit(i)) return 0;
  ++i;
  if (i < text.size() && text[i] == '.') {
    ++i;
    size_t fraction = 0;
    while (digit(i)) ++i, ++fraction;
    if (fraction > 9) return 0;
  }
  if (i + 4 > text.size() || std::strchr("EeDd", text[i]) == nullptr || text[i] == '\0') return 0;
  if ((text[i + 1] != '+' && text[i + 1] != '-') || !digit(i + 2) || !digit(i + 3)) return 0;
  return i + 4;
}

bool IsPrintedForm(const std::string& text) { return PrintedFormLength(text) != 0; }

// Whether the printed form's value m * 10^(e - fraction digits) takes one
// exact operation: |e - fraction digits| <= 22.
bool HasExactScale(const std::string& text) {
  const size_t length = PrintedFormLength(text);
  const size_t point = text.find('.');
  const int fraction = point < length ? static_cast<int>(length - 4 - point - 1) : 0;
  const int exponent = std::stoi(text.substr(length - 3, 3));
  return exponent - fraction >= -22 && exponent - fraction <= 22;
}

// The strtod-based conversion of the number, with "D"/"d" read as "E"/"e".
float ReferencePrintedValue(std::string text) {
  for (char& c : text) {
    if (c == 'D') c = 'E';
    if (c == 'd') c = 'e';
  }
  return static_cast<float>(ReferenceDecimal(text));
}

struct PrintedResult {
  unsigned length;
  float value;
};

// PrintedNumberToSingle on text followed by its read-ahead of filler; the
// general conversion behind its "%.7E" shortcut must give the same.
PrintedResult ConvertPrinted(const std::string& text, char filler = ' ') {
  const std::string padded = text + std::string(kPrintedNumberReadAhead, filler);
  const unsigned char* const bytes = reinterpret_cast<const unsigned char*>(padded.data());
  float value = 12345.0f;
  const unsigned length = PrintedNumberToSingle(bytes, value);
  float generally = 12345.0f;
  EXPECT_EQ(ExponentFormToSingle(bytes, generally), length) << "«" << text << "»";
  if (length != 0) {
    EXPECT_EQ(std::bit_cast<uint32_t>(generally), std::bit_cast<uint32_t>(value)) << "«" << text << "»";
  }
  // The reading of "%.NE" by its shape, for each N: the text's length and
  // value where it has that shape, nothing elsewhere. Builds without SSE2
  // have no shape reading and take nothing.
  const size_t signLength = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  for (unsigned n = 1; n <= 9; ++n) {
    const bool inShape = length != 0 && length == signLength + n + 6 && text[signLength + 1] == '.';
    float shaped = 12345.0f;
    const unsigned shapedLength = SameShapeFormToSingle(bytes, n, shaped);
#if defined(__SSE2__)
    EXPECT_EQ(shapedLength, inShape ? length : 0u) << "«" << text << "» N " << n;
#else
    EXPECT_EQ(shapedLength, 0u) << "«" << text << "» N " << n;
#endif
    if (inShape && shapedLength != 0) {
      EXPECT_EQ(std::bit_cast<uint32_t>(shaped), std::bit_cast<uint32_t>(value)) << "«" << text << "» N " << n;
    }
  }
  return {length, value};
}

TEST(PrintedNumberToSingle, ReadsTheCommonFormAtTheEdgesOfItsRange) {
  struct Case {
    const char* text;
    unsigned length;  // 0: not taken
    uint32_t bits;    // when taken; kByReference: strtod's value only
  };
  constexpr uint32_t kByReference = 0xFFFFFFFF;
  const Case cases[] = {
      {"1.2345678E-03", 13, 0x3AA1D139}, {"+1.2345678E-03", 14, 0x3AA1D139}, {"-1.2345678E-03", 14, 0xBAA1D139},
      {"1.2345678e-03", 13, 0x3AA1D139}, {"1.2345678D-03", 13, 0x3AA1D139}, {"1.2345678d-03", 13, 0x3AA1D139},
      {"-4.5678901E+01", 14, 0xC236B732}, {"1.0000000E+00", 13, 0x3F800000}, {"5.0000000E-01", 13, 0x3F000000},
      // zeros keep their sign
      {"0.0000000E+00", 13, 0x00000000}, {"-0.0000000E+00", 14, 0x80000000}, {"-0.0000000E-15", 14, 0x80000000},
      {"-0.0000000E+29", 14, 0x80000000},
      // 16777217 lies halfway between two floats: to the even one, 2^24
      {"1.6777217E+07", 13, 0x4B800000}, {"1.6777219E+07", 13, 0x4B800002},
      // the exact range of the scale e - 7: -22 to 22
      {"1.0000000E+29", 13, kByReference}, {"9.9999999E+29", 13, kByReference}, {"1.0000000E+30", 0, 0},
      {"1.0000000E-15", 13, kByReference}, {"9.9999999E-15", 13, kByReference}, {"1.0000000E-16", 0, 0},
      {"1.0000000E+22", 13, kByReference}, {"1.0000000E+23", 13, kByReference},
      {"1.0000000E-22", 0, 0}, {"1.0000000E-23", 0, 0},
      // beyond it, values that only the general conversion gives
      {"3.4028236E+38", 0, 0}, {"1.4012985E-45", 0, 0}, {"9.9999999E+99", 0, 0},
      // the other printed forms: 0 to 9 digits after the point, or no point
      {"1.234567E-03", 12, kByReference}, {"-6.26245660E-04", 15, kByReference},
      {"+1.234567891E-03", 16, kByReference}, {"5E-01", 5, 0x3F000000}, {"-5.E+00", 7, 0xC0A00000},
      {"4.914519e-04", 12, kByReference}, {"1.6777217D+07", 13, 0x4B800000},
      // their exact range: |e - fraction digits| <= 22
      {"1.234567891E+31", 15, kByReference}, {"1.234567891E+32", 0, 0}, {"1.234567891E-13", 15, kByReference},
      {"1.234567891E-14", 0, 0}, {"1E+22", 5, kByReference}, {"1E+23", 0, 0}, {"1E-22", 5, kByReference},
      {"1E-23", 0, 0}, {"1.2345678901E-03", 0, 0},
      // other shapes
      {"1.2345678E03", 0, 0}, {"1.2345678E+3 ", 0, 0}, {"12.345678E-03", 0, 0}, {"12E+03", 0, 0},
      {".5E+00", 0, 0}, {"1.5E+", 0, 0}, {"1.5E+1", 0, 0},
      {"1,2345678E-03", 0, 0}, {"1.2345678F-03", 0, 0}, {"1.2345678E*03", 0, 0}, {"--1.2345678E-03", 0, 0},
      {" 1.2345678E-03", 0, 0}, {"+-1.2345678E-03", 0, 0},
      // what follows is not looked at: the field reader checks it
      {"1.2345678E-031x", 13, 0x3AA1D139},
  };
  for (const Case& c : cases) {
    const PrintedResult result = ConvertPrinted(c.text);
    ASSERT_EQ(result.length, c.length) << "«" << c.text << "»";
    if (c.length == 0) continue;
    const std::string number = std::string(c.text).substr(0, c.length);
    EXPECT_EQ(std::bit_cast<uint32_t>(result.value), std::bit_cast<uint32_t>(ReferencePrintedValue(number)))
        << "«" << c.text << "»";
    if (c.bits != kByReference) {
      EXPECT_EQ(std::bit_cast<uint32_t>(result.value), c.bits) << "«" << c.text << "»";
    }
  }
}

TEST(PrintedNumberToSingle, RejectsEveryWrongByteAtEveryPosition) {
  for (const std::string base : {"1.2345678E-03", "-9.8765432e+12", "+5.0000001D+00", "4.914519E-04", "5E-01",
                                  "-1.234567891d-05"}) {
    for (size_t at = 0; at < base.size(); ++at) {
      for (int byte = 0; byte < 256; ++byte) {
        std::string text = base;
        text[at] = static_cast<char>(byte);
        const PrintedResult result = ConvertPrinted(text, byte == '0' ? '1' : '0');
        if (!IsPrintedForm(text)) {
          ASSERT_EQ(result.length, 0u) << "«" << text << "» byte " << byte << " at " << at;
        } else if (HasExactScale(text)) {
          const size_t length = PrintedFormLength(text);
          ASSERT_EQ(result.length, length) << "«" << text << "»";
          ASSERT_EQ(std::bit_cast<uint32_t>(result.value),
                    std::bit_cast<uint32_t>(ReferencePrintedValue(text.substr(0, length))))
              << "«" << text << "»";
        }
      }
    }
  }
}

TEST(PrintedNumberToSingle, MatchesStrtodThroughDoubleOnRandomPrintedNumbers) {
  std::mt19937_64 random(20150818);
  int taken = 0;
  for (int i = 0; i < 400000; ++i) {
    std::string text;
    const int sign = Pick(random, 3);
    if (sign != 0) text += sign == 1 ? '-' : '+';
    text += static_cast<char>('0' + Pick(random, 10));
    // mostly "%.7E", else 0 to 10 digits after the point, or no point
    const int fraction = Pick(random, 2) == 0 ? 7 : Pick(random, 12) - 1;
    if (fraction >= 0) text += '.';
    AppendRandomDigits(random, text, fraction, 4, "09");
    AppendExponentLetter(random, text);
    text += "+-"[Pick(random, 2)];
    const int exponent = Pick(random, 5) == 0 ? Pick(random, 100) : Pick(random, 46);  // mostly around the exact range
    text += static_cast<char>('0' + exponent / 10);
    text += static_cast<char>('0' + exponent % 10);
    const PrintedResult result = ConvertPrinted(text, " ,\r\n1x\x1A"[Pick(random, 7)]);
    if (fraction > 9 || !HasExactScale(text)) {
      ASSERT_EQ(result.length, 0u) << "«" << text << "»";
      continue;
    }
    ++taken;
    ASSERT_EQ(result.length, text.size()) << "«" << text << "»";
    ASSERT_EQ(std::bit_cast<uint32_t>(result.value), std::bit_cast<uint32_t>(ReferencePrintedValue(text)))
        << "«" << text << "»";
    // and the field conversion agrees
    ASSERT_EQ(std::bit_cast<uint32_t>(result.value), std::bit_cast<uint32_t>(FieldToSingle(FieldOf(text))))
        << "«" << text << "»";
  }
  EXPECT_GT(taken, 120000);  // about 40% of the texts are in the form and its exact range
}

// FixedFormToSingle on text followed by filler, in a heap block that ends
// exactly at the read-ahead.
PrintedResult ConvertFixed(const std::string& text, char filler = ' ') {
  const size_t size = std::max(text.size() + 1, kPrintedNumberReadAhead);
  std::unique_ptr<unsigned char[]> block(new unsigned char[size]);
  std::memset(block.get(), static_cast<unsigned char>(filler), size);
  std::memcpy(block.get(), text.data(), text.size());
  float value = 12345.0f;
  const unsigned length = FixedFormToSingle(block.get(), value);
  return {length, value};
}

TEST(FixedFormToSingle, TakesTheShortFixedFormsAndIntegers) {
  struct Case {
    const char* text;
    unsigned length;  // 0: not taken
  };
  const Case cases[] = {
      {"0.5", 3}, {"-123.456789", 11}, {"+7", 2}, {"0.000123", 8}, {"5.", 2}, {"-5.", 3},
      // "-0" is the integer 0, "-0.0" the real -0
      {"-0", 2}, {"-0.0", 4}, {"0", 1},
      // integers are rounded once: 16777217 lies halfway, to the even 2^24
      {"16777217", 8}, {"-16777219", 9}, {"00000001", 8},
      // the limits: 8 digits before the point, 15 characters
      {"12345678", 8}, {"123456789", 0}, {"1.12345678", 10}, {"1.123456789", 11}, {"1234567.1234567", 15},
      {"12345678.1234567", 0}, {"9999999.99999999", 0}, {"0.0001234567891", 15}, {"-0.00012345678", 14},
      {"0.00000000000001", 0}, {"12345.123456789", 15}, {"99999.999999999", 15},
      // an exponent letter or a second point after it makes no fixed form;
      // anything else after it is the field reader's to check
      {"1.5E+05", 0}, {"1e5", 0}, {"2D3", 0}, {"7.d", 0}, {"12abc", 2}, {"1.2.3", 0}, {"1..", 0},
      // other shapes
      {"", 0}, {".5", 0}, {"-", 0}, {"+.", 0}, {"--1", 0}, {"&H1F", 0}, {" 1", 0}, {"\"1\"", 0}, {"E5", 0},
  };
  for (const Case& c : cases) {
    const PrintedResult result = ConvertFixed(c.text);
    ASSERT_EQ(result.length, c.length) << "«" << c.text << "»";
    if (c.length == 0) continue;
    const std::string number = std::string(c.text).substr(0, c.length);
    EXPECT_EQ(std::bit_cast<uint32_t>(result.value), std::bit_cast<uint32_t>(ReferenceSingleOf(number)))
        << "«" << c.text << "»";
    EXPECT_EQ(std::bit_cast<uint32_t>(result.value), std::bit_cast<uint32_t>(FieldToSingle(FieldOf(number))))
        << "«" << c.text << "»";
  }
  EXPECT_EQ(std::bit_cast<uint32_t>(ConvertFixed("-0").value), 0x00000000u);
  EXPECT_EQ(std::bit_cast<uint32_t>(ConvertFixed("-0.0").value), 0x80000000u);
  EXPECT_EQ(std::bit_cast<uint32_t>(ConvertFixed("16777217").value), 0x4B800000u);
}

TEST(FixedFormToSingle, MatchesTheReferenceOnRandomFixedNumbers) {
  std::mt19937_64 random(20150819);
  int taken = 0;
  for (int i = 0; i < 400000; ++i) {
    std::string text;
    const int sign = Pick(random, 3);
    if (sign != 0) text += sign == 1 ? '-' : '+';
    const int integer = Pick(random, 10);  // 0 to 9 digits
    const int fraction = Pick(random, 4) == 0 ? -1 : Pick(random, 15);  // no point, or 0 to 14 digits after it
    AppendRandomDigits(random, text, integer, 4, "09");
    if (fraction >= 0) {
      text += '.';
      AppendRandomDigits(random, text, fraction, 4, "09");
    }
    const char filler = " ,\r\nxEd\x1A."[Pick(random, 9)];
    const bool inForm = integer >= 1 && integer <= 8 && integer + (fraction >= 0 ? 1 + fraction : 0) <= 15 &&
                        filler != 'E' && filler != 'd' && filler != '.';
    const PrintedResult result = ConvertFixed(text, filler);
    if (!inForm) {
      ASSERT_EQ(result.length, 0u) << "«" << text << "»";
      continue;
    }
    ++taken;
    ASSERT_EQ(result.length, text.size()) << "«" << text << "»";
    ASSERT_EQ(std::bit_cast<uint32_t>(result.value), std::bit_cast<uint32_t>(ReferenceSingleOf(text)))
        << "«" << text << "»";
    ASSERT_EQ(std::bit_cast<uint32_t>(result.value), std::bit_cast<uint32_t>(FieldToSingle(FieldOf(text))))
        << "«" << text << "»";
  }
  EXPECT_GT(taken, 120000);  // about 40% of the texts are in the form
}
