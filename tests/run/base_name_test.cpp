#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/conversion.h"

namespace {

struct BaseNameCase {
  std::vector<const char*> args;
  const char* expected;
};

void PrintTo(const BaseNameCase& c, std::ostream* out) { *out << '"' << c.expected << '"'; }

class ResolveBaseNameTest : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(ResolveBaseNameTest, GivesEightCharactersOrTheDefault) {
  const BaseNameCase& c = GetParam();
  BaseName name = ResolveBaseName(static_cast<int>(c.args.size()), c.args.data());
  EXPECT_EQ(std::string(name.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ResolveBaseNameTest,
    ::testing::Values(
        BaseNameCase{{}, "08161726"},
        BaseNameCase{{"20150816"}, "20150816"},
        BaseNameCase{{"20150816.txt"}, "20150816"},
        BaseNameCase{{"2015", "0816a"}, "2015 081"},     // joined by one blank
        BaseNameCase{{"12", "34", "56"}, "12 34 56"},    // exactly eight
        BaseNameCase{{"2015081"}, "08161726"},           // seven: default
        BaseNameCase{{"   20150816"}, "20150816"},       // leading blanks trimmed
        BaseNameCase{{"2015081 "}, "08161726"},          // trims to seven
        BaseNameCase{{"", "", "20150816", ""}, "20150816"},  // empty words add blanks, trimmed
        BaseNameCase{{"\t2015081"}, "\t2015081"},        // only blanks are trimmed
        BaseNameCase{{"ab", "", "cdefgh"}, "ab  cdef"}));  // inner blanks stay

}  // namespace
