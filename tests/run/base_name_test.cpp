/*
 * Checks how the words of a command line become the base name, which is either eight characters or
 * a fixed default. Each case feeds its words to ResolveBaseName and compares the resulting text
 * byte for byte. Together the cases fix the order of steps: join with single blanks, trim blanks
 * at the ends, then cut after eight characters, counted as UTF-8 sequences and not as bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/base_name.h"

namespace {

struct BaseNameCase {
  const char* name;
  std::vector<const char*> args;
  const char* expected;
};

class ResolveBaseNameTest : public ::testing::TestWithParam<BaseNameCase> {};

TEST_P(ResolveBaseNameTest, GivesEightCharactersOrTheDefault) {
  const BaseNameCase& c = GetParam();
  // The arguments don't include the program's own name, so an empty list means a count of 0.
  BaseName name = ResolveBaseName(static_cast<int>(c.args.size()), c.args.data());
  EXPECT_EQ(std::string(name.text), c.expected);
}

// Joining "ab", "" and "cdefgh" gives "ab  cdefgh", cut to "ab  cdef": the empty word leaves its
// two blanks inside. "2015081 " has eight characters but only seven after trimming, so the default
// is used. A tab isn't trimmed and counts as a character.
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
        BaseNameCase{"InnerBlanksStay", {"ab", "", "cdefgh"}, "ab  cdef"},
        // UTF-8: a sequence is one character, whatever its length.
        BaseNameCase{"TwoByteCharacters", {"Gr\xC3\xB6\xC3\x9F" "e123.txt"}, "Gr\xC3\xB6\xC3\x9F" "e123"},
        BaseNameCase{"ThreeAndFourByteCharacters", {"\xE2\x82\xAC" "1234567\xF0\x9F\x93\xA1"},
                     "\xE2\x82\xAC" "1234567"},
        BaseNameCase{"EightFourByteCharacters",
                     {"\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1"
                      "\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1x"},
                     "\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1"
                     "\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1\xF0\x9F\x93\xA1"},
        BaseNameCase{"SevenNonAsciiGiveTheDefault", {"\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"},
                     "08161726"},
        // Bytes that are no well-formed sequence count one each: a Latin-1
        // name, an overlong form, a surrogate, a sequence cut short.
        BaseNameCase{"Latin1Bytes", {"Gr\xF6\xDF" "e1234"}, "Gr\xF6\xDF" "e123"},
        BaseNameCase{"OverlongForm", {"\xC0\xAF" "abcdefgh"}, "\xC0\xAF" "abcdef"},
        BaseNameCase{"Surrogate", {"\xED\xA0\x80" "abcdefgh"}, "\xED\xA0\x80" "abcde"},
        BaseNameCase{"CutSequence", {"\xE2\x82" "abcdefgh"}, "\xE2\x82" "abcdef"}),
    [](const ::testing::TestParamInfo<BaseNameCase>& info) { return std::string(info.param.name); });

}  // namespace
