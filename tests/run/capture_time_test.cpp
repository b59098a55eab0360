// The recording's first sample as UTC text: the header's moment less half
// the recording (1141.193 s once rounded with the program's bin width),
// carried across days, months and years. The expected texts were worked out
// by hand from the calendar, not by the code under test.
#include <gtest/gtest.h>

#include <string>

#include "common/types.h"
#include "run/capture_time.h"

namespace {

struct CaptureCase {
  const char* name;
  int32_t date;
  int32_t time;
  const char* start;  // nullptr: no real moment, so no text
  float binWidth = kBinWidthHz;
};

class CaptureTimeTest : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(CaptureTimeTest, StartsHalfTheRecordingBeforeTheHeadersMoment) {
  const CaptureCase& c = GetParam();
  const CaptureTime start = CaptureStartTime(c.date, c.time, c.binWidth);
  if (c.start == nullptr) {
    EXPECT_FALSE(start.known) << start.text;
  } else {
    EXPECT_TRUE(start.known);
    EXPECT_EQ(std::string(start.text), c.start);
  }
}

// 0.5 / these bin widths is 60.000399... s and 60.000600... s: starts a whole
// minute plus a fraction before whole seconds, .9996 and .9994 of a second.
constexpr float kRoundsUpWidth = 0.008333277888596058f;
constexpr float kRoundsDownWidth = 0.00833324994891882f;

INSTANTIATE_TEST_SUITE_P(
    Headers, CaptureTimeTest,
    ::testing::Values(
        // The example: 17:26:00 less 00:19:01.193.
        CaptureCase{"Example", 20150816, 172600, "2015-08-16T17:06:58.807Z"},
        CaptureCase{"LateInTheDay", 20150816, 235959, "2015-08-16T23:40:57.807Z"},
        // Midnight crossed: the start lies on the day before.
        CaptureCase{"AtMidnight", 20150816, 0, "2015-08-15T23:40:58.807Z"},
        CaptureCase{"JustBeforeMidnight", 20150816, 1901, "2015-08-15T23:59:59.807Z"},
        // Not crossed: the first whole second after midnight the start stays.
        CaptureCase{"JustAfterMidnight", 20150816, 1902, "2015-08-16T00:00:00.807Z"},
        CaptureCase{"AprilHasThirtyDays", 20150501, 100, "2015-04-30T23:41:58.807Z"},
        CaptureCase{"LeapYearFebruary", 20160301, 0, "2016-02-29T23:40:58.807Z"},
        CaptureCase{"CommonYearFebruary", 20150301, 0, "2015-02-28T23:40:58.807Z"},
        CaptureCase{"FourHundredYearsLeap", 20000301, 1000, "2000-02-29T23:50:58.807Z"},
        CaptureCase{"HundredYearsCommon", 19000301, 500, "1900-02-28T23:45:58.807Z"},
        CaptureCase{"TwentyNinthOfFebruaryItself", 20160229, 120000, "2016-02-29T11:40:58.807Z"},
        CaptureCase{"YearsEnd", 20160101, 0, "2015-12-31T23:40:58.807Z"},
        CaptureCase{"FirstYear", 10102, 0, "0001-01-01T23:40:58.807Z"},
        CaptureCase{"LastYear", 99991231, 235959, "9999-12-31T23:40:57.807Z"},
        // Read as the report line reads them: the last 8 and 6 digits.
        CaptureCase{"NineDigitDate", 120150816, 172600, "2015-08-16T17:06:58.807Z"},
        CaptureCase{"SevenDigitTime", 20150816, 1172600, "2015-08-16T17:06:58.807Z"},
        // Milliseconds that round up carry through seconds, minutes, hours and
        // the day: 00:01:00 less 60.0004 s is 23:59:59.9996 of 29 February.
        CaptureCase{"RoundsUpIntoTheNextDay", 20160301, 100, "2016-03-01T00:00:00.000Z", kRoundsUpWidth},
        CaptureCase{"RoundsUpIntoTheNextMinute", 20150816, 120100, "2015-08-16T12:00:00.000Z", kRoundsUpWidth},
        CaptureCase{"RoundsDown", 20150816, 120100, "2015-08-16T11:59:59.999Z", kRoundsDownWidth},
        // No real moment.
        CaptureCase{"ZeroHeader", 0, 0, nullptr},
        CaptureCase{"NegativeDate", -20150816, 172600, nullptr},
        CaptureCase{"NegativeTime", 20150816, -5, nullptr},
        CaptureCase{"YearZero", 816, 172600, nullptr},
        CaptureCase{"MonthZero", 20150016, 172600, nullptr},
        CaptureCase{"MonthThirteen", 20151316, 172600, nullptr},
        CaptureCase{"DayZero", 20150800, 172600, nullptr},
        CaptureCase{"ThirtiethOfFebruary", 20160230, 172600, nullptr},
        CaptureCase{"TwentyNinthOfFebruaryInACommonYear", 20150229, 172600, nullptr},
        CaptureCase{"ThirtyFirstOfApril", 20150431, 172600, nullptr},
        CaptureCase{"TwentyFourHours", 20150816, 240000, nullptr},
        CaptureCase{"SixtyMinutes", 20150816, 126000, nullptr},
        CaptureCase{"SixtySeconds", 20150816, 60, nullptr},
        CaptureCase{"SevenDigitsEndingInSixtySevenSeconds", 20150816, 1234567, nullptr},
        // The first day of the year 1 at midnight would start in the year 0.
        CaptureCase{"StartBeforeTheFirstYear", 10101, 0, nullptr}),
    [](const ::testing::TestParamInfo<CaptureCase>& info) { return std::string(info.param.name); });

}  // namespace
