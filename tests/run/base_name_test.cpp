#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/conversion.h"

namespace {

struct BaseNameCase {
  const char* name;
  std::vector<const char*> args;
  const char* expected;
};

class ResolveBaseNameTest : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(ResolveBaseNameTest, GivesEightCharactersOrTheDefault) {
  const BaseNameCase& c = GetParam();
  BaseName name = ResolveBaseName(static_cast<int>(c.args.size()), c.args.data());
  EXPECT_EQ(std::string(name.text), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ResolveBaseNameTest,
    ::testing::Values(
        BaseNameCase{"NoArguments", {}, "08161726"},
        BaseNameCase{"OneName", {"20150816"}, "20150816"},
        BaseNameCase{"NameWithExtension", {"20150816.txt"}, "20150816"},
        BaseNameCase{"JoinedByOneBlank", {"2015", "0816a"}, "2015 081"},
        BaseNameCase{"ExactlyEight", {"12", "34", "56"}, "12 34 56"},
        BaseNameCase{"SevenGiveTheDefault", {"2015081"}, "08161726"},
        BaseNameCase{"LeadingBlanksTrimmed", {"   20150816"}, "20150816"},
        BaseNameCase{"TrimsToSeven", {"2015081 "}, "08161726"},
        BaseNameCase{"EmptyWordsTrimmed", {"", "", "20150816", ""}, "20150816"},
        BaseNameCase{"OnlyBlanksTrimmed", {"\t2015081"}, "\t2015081"},
        BaseNameCase{"InnerBlanksStay", {"ab", "", "cdefgh"}, "ab  cdef"}),
    [](const ::testing::TestParamInfo<BaseNameCase>& info) { return std::string(info.param.name); });

}  // namespace
