// The converter with the outputs for SDR tools, run as a user would:
// --iq16 for the 16-bit recording, with --sigmf its ci16 pair, --frequency
// in every meta file, the auxi chunk and the name; the same outputs as
// without them besides; names without a time or a frequency; the usage
// errors of a bad frequency; observations of zeros and of infinities.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/types.h"
#include "support/test_support.h"

namespace {

constexpr size_t kElements = 2 * static_cast<size_t>(kTransformSize);
const std::string kIq16Name = "20150816_20150816_170658Z_137500000Hz_IQ.wav";
const std::vector<std::string> kSdrOptions = {"--sigmf", "--iq16", "--frequency", "137500000"};

// A short spectrum under the given header line: a few bins around the centre.
std::string SpectrumText(const std::string& header) {
  std::string text = header + "\r\n";
  for (int m = 0; m < kTransformSize / 2 - 2; ++m) text += "0 0\r\n";
  text += "1.5 -2.5\r\n0.25 4\r\n-3 0.125\r\n";
  return text;
}

std::vector<std::string> With(std::vector<std::string> options, const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
  return options;
}

// The float recording's samples.
std::vector<float> FloatSamples(const std::string& recording) {
  std::vector<float> samples(kElements);
  std::memcpy(samples.data(), recording.data() + 132, 4 * kElements);
  return samples;
}

// s as the float recording gives it: 32767 over the largest finite |I| or |Q|.
double ScaleOf(const std::vector<float>& samples) {
  double largest = 0;
  for (float x : samples) {
    if (std::isfinite(x)) largest = std::fmax(largest, std::fabs(static_cast<double>(x)));
  }
  return largest == 0 ? 1 : 32767 / largest;
}

std::string TextOf(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

TEST(Iq16Run, WritesTheOutputsForSdrToolsBesideTheSameOutputs) {
  ScratchDir plain, sdr;
  const std::string text = SpectrumText("20150816 172600 0 0");
  WriteFileBytes(plain.File("20150816.txt"), text);
  WriteFileBytes(sdr.File("20150816.txt"), text);
  const ProcessResult plainRun = RunConverter(plain.path, {"--sigmf", "20150816"});
  const ProcessResult sdrRun = RunConverter(sdr.path, With(kSdrOptions, {"20150816"}));
  ASSERT_EQ(plainRun.exitStatus, 0) << plainRun.err;
  ASSERT_EQ(sdrRun.exitStatus, 0) << sdrRun.err;
  EXPECT_EQ(sdrRun.err, "");
  EXPECT_EQ(ListDir(sdr.path),
            (std::vector<std::string>{"20150816-ci16.sigmf-data", "20150816-ci16.sigmf-meta", "20150816.sigmf-data",
                                      "20150816.sigmf-meta", "20150816.txt", "20150816.wav", kIq16Name, "fft.dat",
                                      "out.txt"}));
  EXPECT_TRUE(sdrRun.out == plainRun.out);
  for (const char* name : {"20150816.wav", "fft.dat", "out.txt", "20150816.sigmf-data"}) {
    EXPECT_TRUE(ReadFileBytes(sdr.File(name)) == ReadFileBytes(plain.File(name))) << name;
  }

  // The 16-bit recording as a reader of its layout finds it.
  const std::string bytes = ReadFileBytes(sdr.File(kIq16Name));
  Iq16WaveFile file;
  ASSERT_EQ(ReadIq16WaveFile(bytes, file), "");
  EXPECT_EQ(bytes.size(), 1048792u);
  EXPECT_EQ(file.chunkIds, (std::vector<std::string>{"fmt ", "auxi", "data"}));
  EXPECT_EQ(file.format, 1);
  EXPECT_EQ(file.channels, 2);
  EXPECT_EQ(file.sampleRate, 115u);
  EXPECT_EQ(file.bitsPerSample, 16);
  EXPECT_EQ(file.start, (SystemTimeFields{2015, 8, 0, 16, 17, 6, 58, 807}));  // a Sunday
  EXPECT_EQ(file.stop, (SystemTimeFields{2015, 8, 0, 16, 17, 45, 1, 193}));
  EXPECT_EQ(file.centreFrequency, 137500000u);
  EXPECT_EQ(file.adFrequency, 115u);
  EXPECT_TRUE(ReadFileBytes(sdr.File("20150816-ci16.sigmf-data")) == bytes.substr(file.dataOffset))
      << "the ci16 data are not the 16-bit recording's data chunk";

  // Its samples: the float recording's times s, within half a step.
  const std::vector<float> floats = FloatSamples(ReadFileBytes(sdr.File("20150816.wav")));
  const double scale = ScaleOf(floats);
  ASSERT_EQ(file.samples.size(), kElements);
  size_t outside = 0, fullScale = 0;
  for (size_t i = 0; i < kElements; ++i) {
    const long double exact = static_cast<long double>(floats[i]) * scale;
    if (std::fabs(file.samples[i] - exact) > 0.5L + 1e-9L) ++outside;
    if (std::abs(file.samples[i]) == 32767) ++fullScale;
  }
  EXPECT_EQ(outside, 0u);
  EXPECT_GE(fullScale, 1u);

  if (!HavePython3()) GTEST_SKIP() << "the meta files' check needs /usr/bin/python3";
  const char* datetime = "2015-08-16T17:06:58.807Z";
  EXPECT_EQ(SigmfMetaComplaints(sdr.File("20150816.sigmf-meta"), 0x42E5B5DCu, datetime, "20150816.txt",
                                "frequency=137500000\n"),
            "");
  EXPECT_EQ(SigmfMetaComplaints(sdr.File("20150816-ci16.sigmf-meta"), 0x42E5B5DCu, datetime, "20150816.txt",
                                "frequency=137500000\ndatatype=ci16_le\nscale=" + TextOf(scale) + "\n"),
            "");
}

struct NameCase {
  const char* name;
  std::vector<std::string> args;
  std::string header;
  std::string iq16Name;
  SystemTimeFields start;
  uint32_t centreFrequency;
};

class Iq16Names : public ::testing::TestWithParam<NameCase> {};

// The name and the auxi chunk claim only what is known.
TEST_P(Iq16Names, HoldWhatIsKnown) {
  const NameCase& c = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), SpectrumText(c.header));
  const ProcessResult run = RunConverter(dir.path, c.args);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  ASSERT_TRUE(FileExists(dir.File(c.iq16Name))) << "no " << c.iq16Name;
  Iq16WaveFile file;
  ASSERT_EQ(ReadIq16WaveFile(ReadFileBytes(dir.File(c.iq16Name)), file), "");
  EXPECT_EQ(file.start, c.start);
  EXPECT_EQ(file.centreFrequency, c.centreFrequency);
  EXPECT_EQ(ListDir(dir.path).size(), 5u);  // the text, fft.dat, both recordings and out.txt
}

constexpr SystemTimeFields kExampleStart{2015, 8, 0, 16, 17, 6, 58, 807};
constexpr SystemTimeFields kNoTime{0, 0, 0, 0, 0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Runs, Iq16Names,
    ::testing::Values(
        NameCase{"NoFrequency", {"--iq16", "20150816"}, "20150816 172600 0 0", "20150816_20150816_170658Z_IQ.wav",
                 kExampleStart, 0},
        NameCase{"NoTime", {"--iq16", "--frequency", "137500000", "20150816"}, "0 0 0 0",
                 "20150816_137500000Hz_IQ.wav", kNoTime, 137500000},
        NameCase{"Neither", {"--iq16", "20150816"}, "20160230 172600 0 0", "20150816_IQ.wav", kNoTime, 0},
        // Into the day before, a Monday; the frequency in its other form.
        NameCase{"DayBefore", {"--iq16", "--frequency=137.5e6", "20150816"}, "20160301 000000 0 0",
                 "20150816_20160229_234058Z_137500000Hz_IQ.wav", {2016, 2, 1, 29, 23, 40, 58, 807}, 137500000},
        // Beyond the auxi chunk's 32 bits: 0 there, the whole hertz in the name.
        NameCase{"RoundsBeyondThirtyTwoBits", {"--iq16", "--frequency", "4294967295.5", "20150816"},
                 "20150816 172600 0 0", "20150816_20150816_170658Z_4294967296Hz_IQ.wav", kExampleStart, 0},
        NameCase{"Fraction", {"--iq16", "--frequency", "137499982.5", "20150816"}, "20150816 172600 0 0",
                 "20150816_20150816_170658Z_137499982Hz_IQ.wav", kExampleStart, 137499982},
        NameCase{"BeyondSixtyFourBits", {"--iq16", "--frequency", "1e20", "20150816"}, "20150816 172600 0 0",
                 "20150816_20150816_170658Z_IQ.wav", kExampleStart, 0}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

// --frequency alone changes no output that states no frequency; with
// --sigmf the meta file gains core:frequency and nothing else.
TEST(Iq16Run, FrequencyAloneChangesOnlyTheMetaFile) {
  ScratchDir plain, given;
  const std::string text = SpectrumText("20150816 172600 0 0");
  WriteFileBytes(plain.File("20150816.txt"), text);
  WriteFileBytes(given.File("20150816.txt"), text);
  ASSERT_EQ(RunConverter(plain.path, {"--sigmf", "20150816"}).exitStatus, 0);
  ASSERT_EQ(RunConverter(given.path, {"--frequency", "137.5e6", "--sigmf", "20150816"}).exitStatus, 0);
  EXPECT_EQ(ListDir(plain.path), ListDir(given.path));
  for (const char* name : {"20150816.wav", "fft.dat", "out.txt", "20150816.sigmf-data"}) {
    EXPECT_TRUE(ReadFileBytes(plain.File(name)) == ReadFileBytes(given.File(name))) << name;
  }
  std::string expected = ReadFileBytes(plain.File("20150816.sigmf-meta"));
  const std::string datetime = "\"core:datetime\": \"2015-08-16T17:06:58.807Z\"";
  expected.insert(expected.find(datetime) + datetime.size(), ",\n            \"core:frequency\": 137500000");
  EXPECT_EQ(ReadFileBytes(given.File("20150816.sigmf-meta")), expected);

  ScratchDir bare;
  WriteFileBytes(bare.File("20150816.txt"), text);
  ASSERT_EQ(RunConverter(bare.path, {"--frequency", "1", "20150816"}).exitStatus, 0);
  EXPECT_EQ(ListDir(bare.path), (std::vector<std::string>{"20150816.txt", "20150816.wav", "fft.dat", "out.txt"}));
  EXPECT_TRUE(ReadFileBytes(bare.File("20150816.wav")) == ReadFileBytes(plain.File("20150816.wav")));
}

// A bad frequency reads and writes nothing: status 2, the option named.
TEST(Iq16Run, BadFrequenciesAreUsageErrors) {
  const std::vector<std::vector<std::string>> commands = {
      {"--frequency", "abc", "20150816"},   {"--frequency", "-1", "20150816"},
      {"--frequency", "0", "20150816"},     {"--frequency", "nan", "20150816"},
      {"--frequency", "1e400", "20150816"}, {"--frequency", "inf", "20150816"},
      {"--frequency=", "20150816"},         {"--frequency=0x10", "--iq16", "20150816"},
      {"--iq16", "--frequency"},            {"--frequency", " 5", "20150816"},
      {"--frequency", "5Hz", "20150816"},   {"--sigmf", "--frequency", "1e-400", "20150816"},
  };
  for (const std::vector<std::string>& args : commands) {
    ScratchDir dir;
    WriteFileBytes(dir.File("20150816.txt"), "20150816 172600 0 0\r\n1 0\r\n");
    const ProcessResult run = RunConverter(dir.path, args);
    std::string shown;
    for (const std::string& arg : args) shown += " " + arg;
    EXPECT_EQ(run.exitStatus, 2) << shown << ": " << run.err;
    EXPECT_EQ(run.out, "") << shown;  // no report line: the header was not read
    EXPECT_EQ(run.err.rfind("spectrum2iq: --frequency: ", 0), 0u) << shown << ": " << run.err;
    EXPECT_NE(run.err.find("usage: spectrum2iq"), std::string::npos) << shown;
    EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"20150816.txt"})) << shown;
  }
}

struct SpecialCase {
  const char* name;
  std::string text;
  bool allZero;  // every signal value zero, s = 1
};

class Iq16SpecialSignals : public ::testing::TestWithParam<SpecialCase> {};

// An observation of zeros gives zeros at s = 1; an infinity at the centre
// gives infinite I values (full scale) beside finite Q values, which alone
// set s; infinities in both parts leave no finite value: s = 1 again.
TEST_P(Iq16SpecialSignals, GiveTheSamplesTheRulesSay) {
  const SpecialCase& c = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), c.text);
  const ProcessResult run = RunConverter(dir.path, With(kSdrOptions, {"20150816"}));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::vector<float> floats = FloatSamples(ReadFileBytes(dir.File("20150816.wav")));
  const double scale = ScaleOf(floats);
  Iq16WaveFile file;
  ASSERT_EQ(ReadIq16WaveFile(ReadFileBytes(dir.File(kIq16Name)), file), "");
  ASSERT_EQ(file.samples.size(), kElements);
  size_t wrong = 0, zeros = 0, infinite = 0;
  for (size_t i = 0; i < kElements; ++i) {
    const float x = floats[i];
    const double expected = std::isnan(x)   ? 0
                            : std::isinf(x) ? (x > 0 ? 32767 : -32767)
                                            : std::nearbyint(static_cast<double>(x) * scale);
    if (file.samples[i] != expected && ++wrong <= 5) ADD_FAILURE() << i << ": " << x << " gave " << file.samples[i];
    zeros += x == 0;
    infinite += std::isinf(x);
  }
  EXPECT_EQ(wrong, 0u);
  if (c.allZero) {
    EXPECT_EQ(zeros, kElements);
    EXPECT_EQ(scale, 1.0);
  } else {
    EXPECT_GT(infinite, kElements / 4);
  }
  if (!HavePython3()) GTEST_SKIP() << "the meta file's check needs /usr/bin/python3";
  EXPECT_EQ(SigmfMetaComplaints(dir.File("20150816-ci16.sigmf-meta"), 0x42E5B5DCu, "2015-08-16T17:06:58.807Z",
                                "20150816.txt",
                                "frequency=137500000\ndatatype=ci16_le\nscale=" + TextOf(scale) + "\n"),
            "");
}

// Zeros up to the centre bin, then that bin.
std::string CentreBin(const std::string& pair) {
  std::string text = "20150816 172600 0 0\r\n";
  for (int m = 0; m < kTransformSize / 2; ++m) text += "0 0\r\n";
  return text + pair + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(Observations, Iq16SpecialSignals,
                         ::testing::Values(SpecialCase{"AllZero", "20150816 172600 0 0\r\n0 0\r\n0 0\r\n", true},
                                           SpecialCase{"InfiniteRealPart", CentreBin("1e39 -2"), false},
                                           SpecialCase{"InfiniteBothParts", CentreBin("1e39 -1e39"), false}),
                         [](const ::testing::TestParamInfo<SpecialCase>& info) { return std::string(info.param.name); });

// A folder in the place of the 16-bit recording or of the ci16 meta file:
// the run fails and replaces none of the outputs.
TEST(Iq16Run, FailureReplacesNoneOfTheOutputs) {
  const std::vector<std::string> everyOutput = {"fft.dat", "20150816.wav", "out.txt", kIq16Name,
                                                "20150816.sigmf-data", "20150816-ci16.sigmf-data",
                                                "20150816.sigmf-meta", "20150816-ci16.sigmf-meta"};
  for (const std::string& blocked : {kIq16Name, std::string("20150816-ci16.sigmf-meta")}) {
    ScratchDir dir;
    WriteFileBytes(dir.File("20150816.txt"), SpectrumText("20150816 172600 0 0"));
    for (const std::string& name : everyOutput) {
      if (name != blocked) WriteFileBytes(dir.File(name), "earlier " + name);
    }
    ASSERT_EQ(mkdir(dir.File(blocked).c_str(), 0755), 0);
    const ProcessResult run = RunConverter(dir.path, With(kSdrOptions, {"20150816"}));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "spectrum2iq: " + blocked + ": Is a directory\n");
    for (const std::string& name : everyOutput) {
      if (name == blocked) continue;
      EXPECT_TRUE(ReadFileBytes(dir.File(name)) == "earlier " + name) << name;
    }
    EXPECT_EQ(ListDir(dir.path).size(), everyOutput.size() + 1);  // no temporary file left
  }
}

// The README shows the example's ci16 meta file: it is the one a run
// writes, but for the scale, which is the example's own.
TEST(Iq16Run, ReadmeShowsTheCi16MetaFileAsWritten) {
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), SpectrumText("20150816 172600 0 0"));
  const ProcessResult run = RunConverter(dir.path, With(kSdrOptions, {"20150816"}));
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string shown =
      ReadmeJsonBlock("\n      {\n          \"global\": {\n              \"core:datatype\": \"ci16_le\"");
  ASSERT_NE(shown, "") << "README.md shows no ci16 meta file";
  std::string written = ReadFileBytes(dir.File("20150816-ci16.sigmf-meta"));
  const std::string field = "\"spectrum2iq:scale\": ";
  const size_t at = written.find(field), shownAt = shown.find(field);
  ASSERT_NE(at, std::string::npos);
  ASSERT_NE(shownAt, std::string::npos);
  written.replace(at, written.find('\n', at) - at, shown.substr(shownAt, shown.find('\n', shownAt) - shownAt));
  EXPECT_EQ(shown, written);
}

}  // namespace
