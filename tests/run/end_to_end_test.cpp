// Runs the converter as a user would, in a scratch folder, and checks every
// output file, the console bytes and the exit status.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/types.h"
#include "support/test_support.h"

namespace {

const std::string kHeaderLine = "20150816 172600 0 0\r\n";
const std::string kReportLine = "2015-08-16  172600  17.11633 17.75033\r\n";
constexpr size_t kEchoBytes = 190;
constexpr size_t kRecordingBytes = 132 + 8u * kTransformSize;

std::string Bytes(uint32_t bits) {
  std::string out;
  for (int b = 0; b < 4; ++b) out += static_cast<char>(bits >> (8 * b));
  return out;
}

// A spectrum text whose only non-zero value is (1.5, -2.5) at index N/2.
std::string LoneCentreValueText() {
  std::string text = kHeaderLine;
  for (int m = 0; m < kTransformSize / 2; ++m) text += "0 0\r\n";
  text += "1.5 -2.5\r\n";
  return text;
}

TEST(EndToEnd, LoneCentreValueGivesAConstantRecording) {
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), LoneCentreValueText());
  ProcessResult run = RunConverter(dir.path, {"20150816"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");

  // Console: the report line, then the info chunk and header echoes.
  ASSERT_EQ(run.out.size(), kReportLine.size() + kEchoBytes);
  EXPECT_EQ(run.out.substr(0, kReportLine.size()), kReportLine);
  EXPECT_EQ(run.out.substr(kReportLine.size(), 4), "inf1");

  // fft.dat: N/2 zero pairs, then the value, in binary32 little-endian.
  std::string spectrum = ReadFileBytes(dir.File("fft.dat"));
  ASSERT_EQ(spectrum.size(), 8u * (kTransformSize / 2 + 1));
  EXPECT_EQ(spectrum.substr(0, 8u * (kTransformSize / 2)), std::string(8u * (kTransformSize / 2), '\0'));
  EXPECT_EQ(spectrum.substr(8u * (kTransformSize / 2)), Bytes(0x3FC00000u) + Bytes(0xC0200000u));

  // The zero frequency alone: every sample is the value itself.
  std::string recording = ReadFileBytes(dir.File("20150816.wav"));
  ASSERT_EQ(recording.size(), kRecordingBytes);
  EXPECT_EQ(recording.substr(0, 4), "RIFF");
  const std::string frame = Bytes(0x3FC00000u) + Bytes(0xC0200000u);
  for (int k = 0; k < kTransformSize; ++k) {
    ASSERT_EQ(recording.compare(132 + 8u * k, 8, frame), 0) << "frame " << k;
  }
  // The recording's header is the one echoed on the console.
  EXPECT_EQ(run.out.compare(kReportLine.size() + 55, 132, recording, 0, 132), 0);

  std::string dump = ReadFileBytes(dir.File("out.txt"));
  std::string expected;
  for (int k = 0; k < kTransformSize; ++k) expected += " 1.5 -2.5";
  EXPECT_EQ(dump, expected);

  // Nothing else is left in the folder: no temporary files.
  EXPECT_EQ(ListDir(dir.path),
            (std::vector<std::string>{"20150816.txt", "20150816.wav", "fft.dat", "out.txt"}));
}

TEST(EndToEnd, EmptyTextFileConvertsToZeros) {
  ScratchDir dir;
  WriteFileBytes(dir.File("08161726.txt"), "");
  ProcessResult run = RunConverter(dir.path, {});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string zeroReport = "0000-00-00  0 -0.3169982 0.3169982\r\n";
  EXPECT_EQ(run.out.substr(0, zeroReport.size() + 4), zeroReport + "inf1");
  EXPECT_EQ(ReadFileBytes(dir.File("fft.dat")), "");
  // All-zero spectrum: real parts +0, imaginary parts -0 except value 0's.
  std::string recording = ReadFileBytes(dir.File("08161726.wav"));
  ASSERT_EQ(recording.size(), kRecordingBytes);
  EXPECT_EQ(recording.substr(132, 16), Bytes(0) + Bytes(0) + Bytes(0) + Bytes(0x80000000u));
  std::string dump = ReadFileBytes(dir.File("out.txt"));
  EXPECT_EQ(dump.substr(0, 12), " 0  0 0 -0 0");
}

TEST(EndToEnd, JoinsArgumentsIntoTheBaseName) {
  ScratchDir dir;
  WriteFileBytes(dir.File("2015 081.txt"), kHeaderLine);
  ProcessResult run = RunConverter(dir.path, {"2015", "0816a"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_TRUE(FileExists(dir.File("2015 081.wav")));
}

TEST(EndToEnd, ReplacesLongerEarlierOutputs) {
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), kHeaderLine + "1 2\r\n");
  WriteFileBytes(dir.File("fft.dat"), std::string(100, 'x'));
  WriteFileBytes(dir.File("20150816.wav"), std::string(kRecordingBytes + 100, 'x'));
  WriteFileBytes(dir.File("out.txt"), std::string(8000000, 'x'));
  ProcessResult run = RunConverter(dir.path, {"20150816"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(ReadFileBytes(dir.File("fft.dat")), Bytes(0x3F800000u) + Bytes(0x40000000u));
  EXPECT_EQ(ReadFileBytes(dir.File("20150816.wav")).size(), kRecordingBytes);
  EXPECT_EQ(ReadFileBytes(dir.File("out.txt")).find('x'), std::string::npos);
}

// What a failed run must leave: nothing on stdout (when the text could not
// be opened), the earlier outputs unchanged and no temporary files.
void ExpectEarlierFilesKept(const ScratchDir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    EXPECT_EQ(ReadFileBytes(dir.File(name)), "earlier " + name) << name;
  }
}

TEST(EndToEnd, MissingTextFileFailsWithoutTouchingOutputs) {
  ScratchDir dir;
  const std::vector<std::string> earlier{"fft.dat", "20150816.wav", "out.txt"};
  for (const std::string& name : earlier) WriteFileBytes(dir.File(name), "earlier " + name);
  ProcessResult run = RunConverter(dir.path, {"20150816"});
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "spectrum2iq: 20150816.txt: No such file or directory");
  EXPECT_NE(run.err.find("\nusage: spectrum2iq"), std::string::npos);
  ExpectEarlierFilesKept(dir, earlier);
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"20150816.wav", "fft.dat", "out.txt"}));
}

TEST(EndToEnd, NoArgumentsAndNoDefaultFileFails) {
  ScratchDir dir;
  ProcessResult run = RunConverter(dir.path, {});
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.substr(0, run.err.find('\n')),
            "spectrum2iq: 08161726.txt: No such file or directory");
  EXPECT_TRUE(ListDir(dir.path).empty());
}

TEST(EndToEnd, TextFileThatIsAFolderFails) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.File("20150816.txt").c_str(), 0755), 0);
  ProcessResult run = RunConverter(dir.path, {"20150816"});
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  // Not a missing file: the message alone, without the usage line.
  EXPECT_EQ(run.err, "spectrum2iq: 20150816.txt: Is a directory\n");
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"20150816.txt"}));
}

struct BlockedOutputCase {
  const char* name;
  const char* blocked;   // this output stands as a folder
  const char* message;   // the first line on stderr
  std::vector<std::string> absent;  // outputs that must not have been made
};

class BlockedOutputTest : public ::testing::TestWithParam<BlockedOutputCase> {};

TEST_P(BlockedOutputTest, StopsTheRunAndNamesTheFile) {
  const BlockedOutputCase& c = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), kHeaderLine + "1 2\r\n");
  ASSERT_EQ(mkdir(dir.File(c.blocked).c_str(), 0755), 0);
  ProcessResult run = RunConverter(dir.path, {"20150816"});
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_EQ(run.err, std::string(c.message) + "\n");
  // Every output was written before the names were taken: the report and
  // both echoes are on the console.
  EXPECT_EQ(run.out.size(), kReportLine.size() + kEchoBytes);
  for (const std::string& name : c.absent) EXPECT_FALSE(FileExists(dir.File(name))) << name;
  for (const std::string& name : ListDir(dir.path)) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
  }
  EXPECT_TRUE(ListDir(dir.File(c.blocked)).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, BlockedOutputTest,
    ::testing::Values(
        BlockedOutputCase{"SpectrumFile", "fft.dat", "spectrum2iq: fft.dat: Is a directory", {"20150816.wav", "out.txt"}},
        BlockedOutputCase{"Recording", "20150816.wav", "spectrum2iq: 20150816.wav: Is a directory", {"out.txt"}},
        BlockedOutputCase{"SampleDump", "out.txt", "spectrum2iq: out.txt: Is a directory", {}}),
    [](const ::testing::TestParamInfo<BlockedOutputCase>& info) { return std::string(info.param.name); });

TEST(EndToEnd, FullStandardOutputIsAFailure) {
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), kHeaderLine + "1 2\r\n");
  // The console is written out before any output takes its name: a console
  // that fails replaces nothing.
  for (const char* name : {"fft.dat", "20150816.wav", "out.txt"}) WriteFileBytes(dir.File(name), "earlier");
  ProcessResult run = RunConverter(dir.path, {"20150816"}, "/dev/full");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "spectrum2iq: standard output: No space left on device\n");
  for (const char* name : {"fft.dat", "20150816.wav", "out.txt"}) {
    EXPECT_TRUE(ReadFileBytes(dir.File(name)) == "earlier") << name;
  }
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"20150816.txt", "20150816.wav", "fft.dat", "out.txt"}));
}

}  // namespace
