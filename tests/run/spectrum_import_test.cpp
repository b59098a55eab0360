#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "run/spectrum_import.h"
#include "support/test_support.h"
#include "system/output_file.h"

namespace {

struct Imported {
  ObservationHeader header;
  std::string sampleBytes;
  int error;
};

// Reads the header and imports the pairs of `text` the way a run does.
Imported Import(const std::string& text) {
  ScratchDir dir;
  WriteFileBytes(dir.File("in.txt"), text);
  static TextInputFile input;
  static OutputFile output;
  EXPECT_EQ(OpenTextInput(input, dir.File("in.txt").c_str()), 0);
  EXPECT_EQ(BeginOutputFile(output, dir.File("fft.dat").c_str()), 0);
  Imported result;
  result.header = ReadObservationHeader(input);
  result.error = ImportSpectrumPairs(input, output.channel);
  CloseTextInput(input);
  EXPECT_EQ(CommitOutputFile(output), 0);
  result.sampleBytes = ReadFileBytes(dir.File("fft.dat"));
  return result;
}

const std::string kOnePair("\x00\x00\xC0\x3F\x00\x00\x20\xC0", 8);  // 1.5, -2.5
const std::string kZeroPair(8, '\0');

TEST(ReadObservationHeader, ReadsTwoIntegersAndTwoSingles) {
  Imported result = Import("20150816 172600 0.5 -3\r\n1.5 -2.5\r\n");
  EXPECT_EQ(result.header.date, 20150816);
  EXPECT_EQ(result.header.time, 172600);
  EXPECT_EQ(result.header.spare1, 0.5f);
  EXPECT_EQ(result.header.spare2, -3.0f);
  EXPECT_EQ(result.sampleBytes, kOnePair);
}

struct ImportCase {
  const char* name;
  std::string text;
  std::string bytes;
};

void PrintTo(const ImportCase& c, std::ostream* out) { *out << c.name; }

class ImportSpectrumPairsTest : public ::testing::TestWithParam<ImportCase> {};

TEST_P(ImportSpectrumPairsTest, WritesEightBytesPerPair) {
  Imported result = Import(GetParam().text);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.sampleBytes, GetParam().bytes);
}

const std::string kHeader = "20150816 172600 0 0\r\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, ImportSpectrumPairsTest,
    ::testing::Values(
        ImportCase{"FinalLineEnd", kHeader + "1.5 -2.5\r\n", kOnePair},
        ImportCase{"NoFinalLineEnd", kHeader + "1.5 -2.5", kOnePair},
        ImportCase{"TrailingBlanks", kHeader + "1.5 -2.5   \r\n", kOnePair},
        ImportCase{"OneEmptyLine", kHeader + "1.5 -2.5\r\n\r\n", kOnePair + kZeroPair},
        ImportCase{"TwoEmptyLines", kHeader + "1.5 -2.5\r\n\r\n\r\n", kOnePair + kZeroPair},
        ImportCase{"ThreeEmptyLines", kHeader + "1.5 -2.5\r\n\r\n\r\n\r\n", kOnePair + kZeroPair + kZeroPair},
        ImportCase{"LineOfBlanks", kHeader + "1.5 -2.5\r\n   \r\n", kOnePair + kZeroPair},
        ImportCase{"Commas", kHeader + "1.5,-2.5\r\n", kOnePair},
        // 1, 2, 3: the pairs (1, 2) and (3, 0).
        ImportCase{"OddValueCount", kHeader + "1 2 3\r\n",
                   std::string("\x00\x00\x80\x3F\x00\x00\x00\x40\x00\x00\x40\x40\x00\x00\x00\x00", 16)},
        // A two-number header line: the first pair becomes the spare fields.
        ImportCase{"ShortHeaderLine", "20150816 172600\r\n9 9\r\n1.5 -2.5\r\n", kOnePair},
        // An empty line between data lines is one zero field: 1.5 | 0, -2.5 | 1.5, -2.5.
        ImportCase{"EmptyLineShiftsPairing", kHeader + "1.5 -2.5\r\n\r\n1.5 -2.5\r\n",
                   std::string("\x00\x00\xC0\x3F\x00\x00\x20\xC0\x00\x00\x00\x00\x00\x00\xC0\x3F"
                               "\x00\x00\x20\xC0\x00\x00\x00\x00", 24)},
        ImportCase{"HeaderOnly", kHeader, ""},
        ImportCase{"EmptyFile", "", ""}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

TEST(ImportSpectrumPairs, CopiesEveryPairBeyondTheTransformSize) {
  std::string text = kHeader;
  for (int i = 0; i < kTransformSize + 3; ++i) text += "1.5 -2.5\r\n";
  Imported result = Import(text);
  ASSERT_EQ(result.sampleBytes.size(), 8u * (kTransformSize + 3));
  EXPECT_EQ(result.sampleBytes.substr(8u * (kTransformSize + 2)), kOnePair);
}

// Loads the buffer from a file holding `bytes`.
int Load(const std::string& bytes, ComplexBuffer& buffer) {
  ScratchDir dir;
  WriteFileBytes(dir.File("fft.dat"), bytes);
  int fd = open(dir.File("fft.dat").c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  int error = LoadSampleFile(fd, buffer);
  close(fd);
  return error;
}

TEST(LoadSampleFile, FillsCompleteGroupsAndZeroesTheRest) {
  static ComplexBuffer buffer;
  for (float& element : buffer.element) element = 7.0f;  // stale content must go
  // Two complete groups, then three bytes of a third.
  ASSERT_EQ(Load(kOnePair + std::string("\x01\x02\x03", 3), buffer), 0);
  EXPECT_EQ(buffer.element[0], 1.5f);
  EXPECT_EQ(buffer.element[1], -2.5f);
  for (int i = 2; i < 2 * kTransformSize; ++i) {
    ASSERT_EQ(BitsOfFloat(buffer.element[i]), 0u) << "element " << i;
  }
}

TEST(LoadSampleFile, TakesOnlyTheFirstTransformSizeValues) {
  static ComplexBuffer buffer;
  std::string bytes;
  for (int i = 0; i < kTransformSize; ++i) bytes += kOnePair;
  bytes += kZeroPair + kZeroPair;
  // A value that must never be read: it lies past the first 8N bytes.
  bytes.replace(8u * kTransformSize, 4, "\x00\x00\x80\x7F", 4);
  ASSERT_EQ(Load(bytes, buffer), 0);
  EXPECT_EQ(buffer.element[2 * kTransformSize - 2], 1.5f);
  EXPECT_EQ(buffer.element[2 * kTransformSize - 1], -2.5f);
}

TEST(LoadSampleFile, KeepsEveryBitPattern) {
  static ComplexBuffer buffer;
  // -0, a NaN with payload, +inf, the smallest subnormal.
  const uint32_t patterns[] = {0x80000000u, 0x7FC12345u, 0x7F800000u, 0x00000001u};
  std::string bytes;
  for (uint32_t bits : patterns) {
    for (int b = 0; b < 4; ++b) bytes += static_cast<char>(bits >> (8 * b));
  }
  ASSERT_EQ(Load(bytes, buffer), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(BitsOfFloat(buffer.element[i]), patterns[i]);
}

TEST(LoadSampleFile, EmptyFileGivesAllZeros) {
  static ComplexBuffer buffer;
  buffer.element[0] = 1.0f;
  ASSERT_EQ(Load("", buffer), 0);
  EXPECT_EQ(BitsOfFloat(buffer.element[0]), 0u);
}

TEST(LoadSampleFile, UnreadableDescriptorIsAnError) {
  static ComplexBuffer buffer;
  ScratchDir dir;
  WriteFileBytes(dir.File("fft.dat"), kOnePair);
  int fd = open(dir.File("fft.dat").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(LoadSampleFile(fd, buffer), EBADF);
  close(fd);
}

}  // namespace
