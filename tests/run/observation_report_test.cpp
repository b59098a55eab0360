#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "run/observation_report.h"
#include "support/test_support.h"
#include "system/output_file_internal.h"

namespace {

// The report line for a header, as the console would receive it.
std::string ReportLine(int32_t date, int32_t time) {
  ScratchDir dir;
  static OutputFile file;
  EXPECT_EQ(BeginOutputFile(file, dir.File("console").c_str()), 0);
  ObservationHeader header;
  header.date = date;
  header.time = time;
  PrintObservationReport(file.channel, header, kBinWidthHz);
  EXPECT_EQ(CommitOutputFile(file), 0);
  return ReadFileBytes(dir.File("console"));
}

struct ReportCase {
  const char* name;
  int32_t date;
  int32_t time;
  const char* line;  // without the CR LF
};

class ObservationReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ObservationReportTest, PrintsDateTimeAndWindow) {
  const ReportCase& c = GetParam();
  EXPECT_EQ(ReportLine(c.date, c.time), std::string(c.line) + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    WorkedLines, ObservationReportTest,
    ::testing::Values(
        ReportCase{"Afternoon", 20150816, 172600, "2015-08-16  172600  17.11633 17.75033"},
        ReportCase{"LeadingZeroHour", 20150816, 92600, "2015-08-16  92600  9.116335 9.750332"},
        ReportCase{"Noon", 20150816, 120000, "2015-08-16  120000  11.683 12.317"},
        ReportCase{"AllZero", 0, 0, "0000-00-00  0 -0.3169982 0.3169982"},
        ReportCase{"SixtySeconds", 20150816, 60, "2015-08-16  60 -0.3003315 0.3336649"},
        ReportCase{"NinetyNineMinutes", 20150816, 9900, "2015-08-16  9900  1.333002 1.966998"},
        ReportCase{"SevenDigitTime", 20150816, 1234567, "2015-08-16  1234567  23.45161 24.08561"},
        ReportCase{"NegativeSeconds", 20150816, -5, "2015-08-16 -5 -0.3183871 0.3156093"},
        // "000-12": the minutes piece "0-" reads 0, the seconds piece 12, so
        // the centre is 12/3600 h and the window 0.00333 -/+ 0.3169982.
        ReportCase{"NegativeTwoDigits", 20150816, -12, "2015-08-16 -12 -0.3136649 0.3203315"}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

TEST(ObservationReport, HoursAreNotWrappedAtTwentyFour) {
  std::string line = ReportLine(20150816, 235959);
  EXPECT_EQ(line.substr(0, 19), "2015-08-16  235959 ");
  EXPECT_EQ(line.substr(line.size() - 11), " 24.31672\r\n");
}

TEST(ObservationReport, StartNearZeroTakesExponentForm) {
  // 00:19:01 is 0.3169444 h, within 0.0001 h of the half width.
  std::string line = ReportLine(20150816, 1901);
  // The start, -5.37...e-005, and the end, 0.633..., in seven digits each.
  const std::string start = "2015-08-16  1901 -5.37";
  ASSERT_EQ(line.rfind(start, 0), 0u) << line;
  const size_t exponent = line.find("e-005 0.633", start.size());
  ASSERT_NE(exponent, std::string::npos) << line;
  EXPECT_EQ(line.find_first_not_of("0123456789", start.size()), exponent) << line;
  EXPECT_EQ(line.find_first_not_of("0123456789", exponent + 11), line.size() - 2) << line;
  EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
}

struct DateCase {
  int32_t date;
  const char* text;
};

class DateTextTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTextTest, KeepsTheLastEightCharactersOfTheZeroPaddedDate) {
  EXPECT_EQ(ReportLine(GetParam().date, 172600).substr(0, 10), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Dates, DateTextTest,
                         ::testing::Values(DateCase{816, "0000-08-16"}, DateCase{-1, "0000-00--1"},
                                           DateCase{-20150816, "2015-08-16"},
                                           DateCase{123456789, "2345-67-89"},
                                           DateCase{-2147483647 - 1, "4748-36-48"}),
                         [](const ::testing::TestParamInfo<DateCase>& info) {
                           // Test names take letters, digits and underscores only.
                           const int32_t date = info.param.date;
                           return (date < 0 ? "Minus" : "") + std::to_string(date < 0 ? -int64_t{date} : date);
                         });

}  // namespace

namespace {

// 64-bit FNV-1a over the start and end bits of every window.
uint64_t WindowDigest() {
  uint64_t digest = 0xCBF29CE484222325ull;
  auto mix = [&](float value) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int byte = 0; byte < 4; ++byte, bits >>= 8) {
      digest = (digest ^ (bits & 0xFFu)) * 0x100000001B3ull;
    }
  };
  for (int hours = -9; hours <= 99; ++hours) {
    for (int minutes = -9; minutes <= 99; ++minutes) {
      for (int seconds = -9; seconds <= 99; ++seconds) {
        const ReportWindow window = ObservationWindow(hours, minutes, seconds, kBinWidthHz);
        mix(window.start);
        mix(window.end);
      }
    }
  }
  return digest;
}

// Each two-character piece of the time text gives -9 to 99. Over every
// combination, the window's bits are those of the x87 evaluation, whose
// digest this is: a platform whose long double (binary128, or binary64)
// changed any bit would show here.
TEST(ObservationReport, EveryReachableTimeGivesTheWindowBitsOfTheExtendedFormat) {
  EXPECT_EQ(WindowDigest(), 0xC10E24923E6B89C0ull);
}

}  // namespace
