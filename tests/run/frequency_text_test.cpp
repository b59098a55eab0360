// The centre frequency's text: decimal numbers whose nearest double is
// positive and finite, and nothing else.
#include <gtest/gtest.h>

#include <string>

#include "run/frequency_text.h"

namespace {

TEST(FrequencyText, ReadsDecimalNumbers) {
  struct Case {
    const char* text;
    double hz;
  };
  const Case cases[] = {
      {"137500000", 137500000.0},
      {"137.5e6", 137500000.0},
      {"137.5E+6", 137500000.0},
      {"1375e-5", 0.01375},
      {".5", 0.5},
      {"5.", 5.0},
      {"0007", 7.0},
      {"137499982.25", 137499982.25},
      {"4294967295.5", 4294967295.5},
      {"1e300", 1e300},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"4.9e-324", 4.9e-324},  // the least subnormal is still a positive frequency
      // The nearest double, from more digits than a double holds.
      {"137500000.00000000000000000000001", 137500000.0},
      {"0.1000000000000000055511151231257827", 0.1},
  };
  for (const Case& c : cases) {
    double hz = -1;
    EXPECT_TRUE(ReadFrequencyText(c.text, hz)) << c.text;
    EXPECT_EQ(hz, c.hz) << c.text;
  }
}

TEST(FrequencyText, RefusesEverythingElse) {
  for (const char* text : {"", "abc", "-1", "+1", "0", "0.0", "0e5", "nan", "NaN", "inf", "infinity", "1e400",
                           "1e99999999999999999999", "1e-400", " 5", "5 ", "5Hz", "0x10", "&H10", "1D5", "1e",
                           "1e+", ".", "1.2.3", "1,5", "e5", "--5", "1e5.5"}) {
    double hz = 42;
    EXPECT_FALSE(ReadFrequencyText(text, hz)) << '"' << text << '"';
    EXPECT_EQ(hz, 42) << text;
  }
}

}  // namespace
