// The SigMF pair: the data file holds the recording's data chunk byte for
// byte, and the meta file is JSON that a real parser reads and that follows
// the SigMF 1.2 rules for every field (checked by sigmf_meta_check.py with
// Python's json module), with the base name escaped and the rate exact.
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "output/output_files.h"
#include "output/recording.h"
#include "output/sigmf.h"
#include "support/test_support.h"

namespace {

// Copies exactly meta.length bytes, so embedded or missing terminators don't matter and a length
// of 0 gives an empty string.
std::string MetaString(const SigmfMetaText& meta) { return std::string(meta.bytes, meta.length); }

TEST(SigmfMeta, ExampleTextInFull) {
  // The fields are given by position: base name without ".txt", recorder, sample rate, start of
  // the capture.
  const SigmfMetaText meta =
      BuildSigmfMeta({"20150816", "spectrum2iq 0.1.0", RecordingSampleRate(), "2015-08-16T17:06:58.807Z"});
  // The comparison covers the whole text, so field order, indentation, commas and the last line
  // end are all fixed here. The rate is the exact decimal value of the float: 15054300 / 2^17 =
  // 114.855194091796875, with no digit rounded away.
  EXPECT_EQ(MetaString(meta),
            "{\n"
            "    \"global\": {\n"
            "        \"core:datatype\": \"cf32_le\",\n"
            "        \"core:sample_rate\": 114.855194091796875,\n"
            "        \"core:version\": \"1.2.0\",\n"
            "        \"core:num_channels\": 1,\n"
            "        \"core:recorder\": \"spectrum2iq 0.1.0\",\n"
            "        \"core:description\": \"I/Q signal converted from the spectrum in 20150816.txt "
            "(unscaled inverse DFT of 262144 bins)\"\n"
            "    },\n"
            "    \"captures\": [\n"
            "        {\n"
            "            \"core:sample_start\": 0,\n"
            "            \"core:datetime\": \"2015-08-16T17:06:58.807Z\"\n"
            "        }\n"
            "    ],\n"
            "    \"annotations\": []\n"
            "}\n");
}

// Writes the meta text to dir and checks it.
std::string CheckerComplaints(const ScratchDir& dir, const SigmfMetaText& meta, uint32_t rateBits,
                              const char* datetime, const std::string& textFileName) {
  // The checker reads from disk, so the text must be written first. The name is the same on every
  // call, and tests that loop over cases with one directory reuse it.
  WriteFileBytes(dir.File("x.sigmf-meta"), MetaString(meta));
  // An empty result means the checker found nothing to complain about; callers compare with "" and
  // print what it returned otherwise.
  return SigmfMetaComplaints(dir.File("x.sigmf-meta"), rateBits, datetime, textFileName);
}

// One base name as raw bytes, next to the text a JSON parser must give back for it. The two differ
// beyond the added ".txt" only where the base name holds bytes that are not UTF-8.
struct NameCase {
  const char* name;
  const char* baseName;
  const char* inJson;  // the text file's name as the parsed description holds it, UTF-8
  // With nullptr the builder is given no start time, and the checker is told the same.
  const char* datetime;
};

class SigmfMetaNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(SigmfMetaNames, ParseAndFollowTheRules) {
  // Without the interpreter the case is reported as skipped, not as passed or failed.
  if (!HavePython3()) GTEST_SKIP() << "needs /usr/bin/python3 for its json module";
  const NameCase& c = GetParam();
  ScratchDir dir;
  const SigmfMetaText meta = BuildSigmfMeta({c.baseName, "spectrum2iq 0.1.0", RecordingSampleRate(), c.datetime});
  // 0x42E5B5DC is the bit pattern of the recording's rate. It is written out here instead of being
  // taken from RecordingSampleRate(), so a change of that function's result fails the test.
  EXPECT_EQ(CheckerComplaints(dir, meta, 0x42E5B5DCu, c.datetime, c.inJson), "") << MetaString(meta);
}

// Literals are split after some escapes because a hex escape takes in every hex digit that
// follows: "\x9F" "e" would otherwise read as one overlong escape. Example of the replacement
// rule: in "ab\xFF\xC3" "cd\x80" the byte FF can't start a sequence, C3 is followed by "c" and not
// by a continuation byte, and 80 stands alone, so three U+FFFD appear. The overlong and surrogate
// case has five bytes and gives five.
INSTANTIATE_TEST_SUITE_P(
    BaseNames, SigmfMetaNames,
    ::testing::Values(
        NameCase{"Plain", "20150816", "20150816.txt", "2015-08-16T17:06:58.807Z"},
        NameCase{"NoDatetime", "20150816", "20150816.txt", nullptr},
        NameCase{"QuoteAndBackslash", "a\"b\\c\"\\d", "a\"b\\c\"\\d.txt", "2016-02-29T23:40:58.807Z"},
        NameCase{"ControlCharacters", "\t\x01\x1F\r\n\x7F/x", "\t\x01\x1F\r\n\x7F/x.txt", nullptr},
        NameCase{"BeyondAscii", "Gr\xC3\xB6\xC3\x9F" "e\xE2\x82\xAC" "12", "Gr\xC3\xB6\xC3\x9F" "e\xE2\x82\xAC" "12.txt",
                 "2015-08-16T17:06:58.807Z"},
        NameCase{"FourByteCharacter", "\xF0\x9D\x84\x9E" "1234567", "\xF0\x9D\x84\x9E" "1234567.txt", nullptr},
        // Bytes that are not UTF-8 become U+FFFD, one each.
        NameCase{"StrayBytes", "ab\xFF\xC3" "cd\x80", "ab\xEF\xBF\xBD\xEF\xBF\xBD" "cd\xEF\xBF\xBD.txt", nullptr},
        NameCase{"OverlongAndSurrogate", "\xC0\xAF\xED\xA0\x80",
                 "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.txt", nullptr},
        NameCase{"CutSequenceAtTheEnd", "1234567\xE2\x82", "1234567\xEF\xBF\xBD\xEF\xBF\xBD.txt", nullptr}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// A float has a finite decimal expansion, and the rate must survive being written and parsed.
// 0x40600000 is 3.5, 0x4B7FFFFF is 16777215, and 0x3F8CCCCD, the float nearest 1.1, is
// 1.10000002384185791015625.
TEST(SigmfMeta, SampleRatesAreWrittenExactly) {
  if (!HavePython3()) GTEST_SKIP() << "needs /usr/bin/python3 for its json module";
  ScratchDir dir;
  // Whole numbers, few and many digits after the point, the largest odd
  // significand, and the recording's rate.
  for (uint32_t bits : {0x3F800000u, 0x40600000u, 0x501502F9u, 0x3F8CCCCDu, 0x4B7FFFFFu, 0x3FFFFFFFu,
                        0x47F12065u, 0x42E5B5DCu}) {
    // The cast takes over the bit pattern unchanged, and the checker receives the same bits, so no
    // decimal conversion in the test can hide a rounding error.
    const SigmfMetaText meta = BuildSigmfMeta({"20150816", "spectrum2iq 0.1.0", std::bit_cast<float>(bits), nullptr});
    EXPECT_EQ(CheckerComplaints(dir, meta, bits, nullptr, "20150816.txt"), "") << std::hex << bits;
  }
}

TEST(SigmfMeta, RecorderTooLongForTheCapacityGivesNoText) {
  // Twelve characters plus a full capacity of "v" can't fit, whatever the rest of the text needs.
  const std::string recorder = "spectrum2iq " + std::string(kSigmfMetaCapacity, 'v');
  const SigmfMetaText meta = BuildSigmfMeta({"20150816", recorder.c_str(), RecordingSampleRate(), nullptr});
  // Overflow is reported by a length of 0, never by a text cut short, which would be broken JSON.
  EXPECT_EQ(meta.length, 0u);
  ScratchDir dir;
  OutputWork work;
  work.baseName = "20150816";
  work.recorder = recorder.c_str();
  // The file writer must turn the empty text into an error code; otherwise an empty meta file
  // would look like a success.
  EXPECT_EQ(WriteOutputFile(dir.File("x.sigmf-meta").c_str(), WriteSigmfMeta, work), EOVERFLOW);
  // Neither the named file nor a temporary one may remain after the failure.
  EXPECT_TRUE(ListDir(dir.path).empty());
}

TEST(SigmfData, HoldsTheRecordingsDataChunkByteForByte) {
  ScratchDir dir;
  auto buffer = std::make_unique<ComplexBuffer>();
  // Each of the 2 * kTransformSize floats is filled from a bit pattern, not from a computed value,
  // since the test is about bytes and not about numbers.
  for (size_t i = 0; i < 2 * static_cast<size_t>(kTransformSize); ++i) {
    buffer->element[i] = std::bit_cast<float>(Binary32PatternAt(i));
  }
  const uint32_t negativeZero = 0x80000000u, signallingNan = 0x7F800001u;
  std::memcpy(&buffer->element[7], &negativeZero, 4);
  std::memcpy(&buffer->element[8], &signallingNan, 4);
  auto console = std::make_unique<OutputChannel>();
  console->fd = -1;  // the echoes are not wanted here
  ASSERT_EQ(WriteRecordingFile(dir.File("x.wav").c_str(), *buffer, *console), 0);
  OutputWork work;
  // The work holds a plain pointer, so the buffer must stay alive until the file is written.
  work.signal = buffer.get();
  ASSERT_EQ(WriteOutputFile(dir.File("x.sigmf-data").c_str(), WriteSigmfData, work), 0);

  const std::string recording = ReadFileBytes(dir.File("x.wav"));
  const std::string samples = ReadFileBytes(dir.File("x.sigmf-data"));
  // The sizes are asserted before substr(132) is used, which would throw on a shorter file. The
  // chunk's "data" mark is at byte 124, its four size bytes at 128, and the samples start at 132,
  // with 8 bytes for each I/Q pair.
  ASSERT_EQ(recording.size(), 132u + 8u * kTransformSize);
  ASSERT_EQ(recording.substr(124, 4), "data");
  ASSERT_EQ(samples.size(), 8u * kTransformSize);
  EXPECT_TRUE(samples == recording.substr(132)) << "the data file differs from the data chunk";
  // Little-endian, I then Q: element 8's bytes at 32.
  EXPECT_EQ(samples.substr(28, 8), std::string("\x00\x00\x00\x80\x01\x00\x80\x7F", 8));
}

TEST(SigmfMetaFile, HoldsTheTextForTheWorkGiven) {
  ScratchDir dir;
  WriteFileBytes(dir.File("x.sigmf-meta"), std::string(5000, 'E'));  // an earlier, longer file
  // No sample rate is set in the work, yet the file must match a text built with
  // RecordingSampleRate(): the writer supplies the rate itself.
  OutputWork work;
  work.baseName = "Gr\xC3\xB6\xC3\x9F" "e\xE2\x82\xAC" "12";
  work.recorder = "spectrum2iq 9.8.7";
  work.captureStart = "2016-02-29T23:40:58.807Z";
  ASSERT_EQ(WriteOutputFile(dir.File("x.sigmf-meta").c_str(), WriteSigmfMeta, work), 0);
  const SigmfMetaText meta =
      BuildSigmfMeta({work.baseName, work.recorder, RecordingSampleRate(), work.captureStart});
  // Any "E" left over from the longer file would make this comparison fail.
  EXPECT_EQ(ReadFileBytes(dir.File("x.sigmf-meta")), MetaString(meta));
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"x.sigmf-meta"}));
}

// The ci16 meta file of the 16-bit samples: the scale declared as a field of
// the converter's own namespace, the centre frequency in the capture.
TEST(SigmfMeta, SixteenBitTextInFull) {
  SigmfMetaFields fields{"20150816", "spectrum2iq 0.1.0", RecordingSampleRate(), "2015-08-16T17:06:58.807Z"};
  fields.sixteenBit = true;
  // The float is widened before the division, so the quotient has double precision. A sample of
  // 19.67617 times this scale gives 32767, the largest 16-bit value.
  fields.iq16Scale = 32767.0 / static_cast<double>(19.67617f);
  // The frequency has a flag of its own, so that 0 Hz needs no special meaning; without the flag
  // no core:frequency is expected.
  fields.frequencyGiven = true;
  fields.frequencyHz = 137500000;
  EXPECT_EQ(MetaString(BuildSigmfMeta(fields)),
            "{\n"
            "    \"global\": {\n"
            "        \"core:datatype\": \"ci16_le\",\n"
            "        \"core:sample_rate\": 114.855194091796875,\n"
            "        \"core:version\": \"1.2.0\",\n"
            "        \"core:num_channels\": 1,\n"
            "        \"core:recorder\": \"spectrum2iq 0.1.0\",\n"
            "        \"core:description\": \"I/Q signal converted from the spectrum in 20150816.txt "
            "(unscaled inverse DFT of 262144 bins), as 16-bit integers: each value times spectrum2iq:scale, "
            "rounded\",\n"
            "        \"core:extensions\": [\n"
            "            {\n"
            "                \"name\": \"spectrum2iq\",\n"
            "                \"version\": \"1.0.0\",\n"
            "                \"optional\": true\n"
            "            }\n"
            "        ],\n"
            "        \"spectrum2iq:scale\": 1665.3139009575436\n"
            "    },\n"
            "    \"captures\": [\n"
            "        {\n"
            "            \"core:sample_start\": 0,\n"
            "            \"core:datetime\": \"2015-08-16T17:06:58.807Z\",\n"
            "            \"core:frequency\": 137500000\n"
            "        }\n"
            "    ],\n"
            "    \"annotations\": []\n"
            "}\n");
}

// Both kinds, with and without a time and a frequency, follow the rules;
// the numbers are the shortest texts of the doubles.
TEST(SigmfMeta, FrequencyAndScaleFollowTheRules) {
  if (!HavePython3()) GTEST_SKIP() << "needs /usr/bin/python3 for its json module";
  ScratchDir dir;
  struct Case {
    bool sixteenBit;
    const char* datetime;
    bool frequencyGiven;
    double hz;
    // "none" tells the checker that the field must be absent.
    const char* hzText;  // as Python reads it
    double scale;
    const char* scaleText;
  };
  // The expected numbers are the shortest digits that read back as the same double. 32767.0 /
  // 1e-30 isn't 3.2767e34 but 3.2766999999999997e34, because 1e-30 has no exact binary form and
  // the quotient lands beside the round number.
  const Case cases[] = {
      {false, "2015-08-16T17:06:58.807Z", true, 137500000, "137500000", 1, "1"},
      {false, nullptr, true, 1e21, "1e21", 1, "1"},
      {false, nullptr, false, 0, "none", 1, "1"},
      {true, "2015-08-16T17:06:58.807Z", true, 137499982.25, "137499982.25", 32767.0 / 3e6, "0.010922333333333333"},
      {true, nullptr, true, 0.1, "0.1", 1, "1"},
      {true, nullptr, false, 0, "none", 32767.0 / 1e-30, "3.2766999999999997e34"},
      {true, "2016-02-29T23:40:58.807Z", true, 1.5e-7, "1.5e-7", 1665.3139305057846, "1665.3139305057846"},
  };
  for (const Case& c : cases) {
    SigmfMetaFields fields{"20150816", "spectrum2iq 0.1.0", RecordingSampleRate(), c.datetime};
    fields.sixteenBit = c.sixteenBit;
    fields.frequencyGiven = c.frequencyGiven;
    fields.frequencyHz = c.hz;
    fields.iq16Scale = c.scale;
    // Extra expectations go to the checker as "key=value" lines. The row with 0.1 Hz gives
    // "frequency=0.1", "datatype=ci16_le" and "scale=1"; the float rows give the frequency line
    // alone, though their scale is set in the fields too.
    std::string more = std::string("frequency=") + c.hzText + "\n";
    if (c.sixteenBit) more += std::string("datatype=ci16_le\nscale=") + c.scaleText + "\n";
    const SigmfMetaText meta = BuildSigmfMeta(fields);
    WriteFileBytes(dir.File("x.sigmf-meta"), MetaString(meta));
    EXPECT_EQ(SigmfMetaComplaints(dir.File("x.sigmf-meta"), 0x42E5B5DCu, c.datetime, "20150816.txt", more), "")
        << MetaString(meta);
  }
}

// The checker itself refuses what the rules and the expectations forbid.
TEST(SigmfMetaChecker, FindsWhatIsWrong) {
  // Works by mutation: a text that passes is changed in one place per case, and each change must
  // bring a complaint.
  if (!HavePython3()) GTEST_SKIP() << "needs /usr/bin/python3 for its json module";
  ScratchDir dir;
  SigmfMetaFields fields{"20150816", "spectrum2iq 0.1.0", RecordingSampleRate(), nullptr};
  fields.sixteenBit = true;
  fields.frequencyGiven = true;
  fields.frequencyHz = 137500000;
  fields.iq16Scale = 0.1;
  const std::string good = MetaString(BuildSigmfMeta(fields));
  const std::string expected = "datatype=ci16_le\nscale=0.1\nfrequency=137500000\n";
  struct Case {
    const char* from;
    const char* to;
  };
  // 0.10000000000000001 parses to the same double as 0.1, so only a check of the written digits
  // can refuse it. The pattern for "version" starts with a quote and therefore can't match inside
  // "core:version".
  const Case cases[] = {
      {"\"spectrum2iq:scale\": 0.1", "\"spectrum2iq:scale\": 0.10000000000000001"},  // not the shortest
      {"\"spectrum2iq:scale\": 0.1", "\"spectrum2iq:scale\": 0.2"},
      {"\"core:frequency\": 137500000", "\"core:frequency\": 137500000.5"},
      {"\"name\": \"spectrum2iq\"", "\"name\": \"other\""},  // the namespace undeclared
      {"\"version\": \"1.0.0\"", "\"version\": \"1\""},
      {"ci16_le", "cf32_le"},
  };
  WriteFileBytes(dir.File("x.sigmf-meta"), good);
  // The unchanged text must pass first; otherwise the refusals below could have some other cause.
  ASSERT_EQ(SigmfMetaComplaints(dir.File("x.sigmf-meta"), 0x42E5B5DCu, nullptr, "20150816.txt", expected), "");
  for (const Case& c : cases) {
    // A fresh copy each time keeps the changes from adding up.
    std::string bad = good;
    const size_t at = bad.find(c.from);
    // Fails clearly when the builder's wording has moved on and the pattern no longer occurs,
    // before replace is called with an invalid position.
    ASSERT_NE(at, std::string::npos) << c.from;
    bad.replace(at, std::strlen(c.from), c.to);
    WriteFileBytes(dir.File("x.sigmf-meta"), bad);
    EXPECT_NE(SigmfMetaComplaints(dir.File("x.sigmf-meta"), 0x42E5B5DCu, nullptr, "20150816.txt", expected), "")
        << c.to;
  }
}

}  // namespace
