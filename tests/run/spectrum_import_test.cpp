/*
 * Runs short texts through the header reader and the pair importer and checks the bytes that reach
 * the spectrum file and the signal buffer. Import does each run on a scratch folder and returns
 * copies of both results, so the tests compare plain byte strings. The expected file bytes come
 * from the tests; the signal is then checked against the file itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "run/spectrum_import.h"
#include "support/test_support.h"
#include "system/output_file_internal.h"

namespace {

struct Imported {
  ObservationHeader header;
  std::string spectrumBytes;
  std::string signalBytes;  // the 8N bytes of the signal buffer
  // Counts floats, not pairs or bytes: one imported pair makes it 2.
  size_t signalFilled = 0;
  int error;
};

// Reads the header and imports the pairs of `text` the way a run does.
Imported Import(const std::string& text) {
  ScratchDir dir;
  WriteFileBytes(dir.File("in.txt"), text);
  // Static, so the 8N-byte signal below stays off the stack; all three objects are used again by
  // the next call.
  static TextInputFile input;
  static OutputFile output;
  EXPECT_EQ(OpenTextInput(input, dir.File("in.txt").c_str()), 0);
  EXPECT_EQ(BeginOutputFile(output, dir.File("fft.dat").c_str()), 0);
  static ComplexBuffer signal;
  // Clears the pairs an earlier call left, which would otherwise show up in the zero tail that
  // ExpectSignalIsTheFileStart checks.
  for (float& element : signal.element) element = 0.0f;
  ImportTarget target;
  target.spectrumFile = &output.channel;
  target.signal = &signal;
  Imported result;
  // The header must be read first: it takes four numbers from the input, and the pairs start where
  // it stopped.
  result.header = ReadObservationHeader(input);
  result.error = ImportSpectrumPairs(input, target);
  CloseTextInput(input);
  result.signalBytes.assign(reinterpret_cast<const char*>(signal.element), sizeof signal.element);
  result.signalFilled = target.signalFilled;
  EXPECT_EQ(CommitOutputFile(output), 0);
  result.spectrumBytes = ReadFileBytes(dir.File("fft.dat"));
  return result;
}

// The length is given because the bytes contain zeros: without it the string would end at the
// first one and be empty. Each float is little-endian, so 1.5 (0x3FC00000) starts with its zero
// bytes.
const std::string kOnePair("\x00\x00\xC0\x3F\x00\x00\x20\xC0", 8);  // 1.5, -2.5
const std::string kZeroPair(8, '\0');

TEST(ReadObservationHeader, ReadsTwoIntegersAndTwoSingles) {
  Imported result = Import("20150816 172600 0.5 -3\r\n1.5 -2.5\r\n");
  EXPECT_EQ(result.header.date, 20150816);
  EXPECT_EQ(result.header.time, 172600);
  EXPECT_EQ(result.header.spare1, 0.5f);
  EXPECT_EQ(result.header.spare2, -3.0f);
  EXPECT_EQ(result.spectrumBytes, kOnePair);
}

struct ImportCase {
  const char* name;
  std::string text;
  std::string bytes;
};

// GoogleTest finds this by overload and shows the case's name in its messages instead of the
// struct's raw bytes.
void PrintTo(const ImportCase& c, std::ostream* out) { *out << c.name; }

class ImportSpectrumPairsTest : public ::testing::TestWithParam<ImportCase> {};

// The signal holds the first N pairs of the spectrum file, zeros after them.
void ExpectSignalIsTheFileStart(const Imported& result) {
  // The shorter of file and signal: one pair gives 8 bytes and so 2 floats filled, a file of more
  // than N pairs gives the full 8N.
  const size_t kept = std::min(result.spectrumBytes.size(), result.signalBytes.size());
  EXPECT_EQ(result.signalFilled, kept / 4);
  EXPECT_TRUE(result.signalBytes.compare(0, kept, result.spectrumBytes, 0, kept) == 0);
  EXPECT_EQ(result.signalBytes.find_first_not_of('\0', kept), std::string::npos);
}

TEST_P(ImportSpectrumPairsTest, WritesEightBytesPerPairAndFillsTheSignal) {
  Imported result = Import(GetParam().text);
  EXPECT_EQ(result.error, 0);
  EXPECT_EQ(result.spectrumBytes, GetParam().bytes);
  ExpectSignalIsTheFileStart(result);
}

const std::string kHeader = "20150816 172600 0 0\r\n";

// Each empty line counts as one zero field, and a last field without a partner gets a zero. So one
// empty line gives 0 and the added 0, two give 0 0, both one zero pair, while three give two
// pairs.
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

// Every pair reaches the spectrum file; only the first N reach the signal.
TEST(ImportSpectrumPairs, CopiesEveryPairBeyondTheTransformSize) {
  std::string text = kHeader;
  for (int i = 0; i < kTransformSize; ++i) text += "1.5 -2.5\r\n";
  // Three pairs past the signal's end. The last repeats the ordinary pair, so finding it at pair N
  // + 2 shows that the file kept its place through the two before it.
  text += "7 7\r\n1e39 1e39\r\n1.5 -2.5\r\n";
  Imported result = Import(text);
  ASSERT_EQ(result.spectrumBytes.size(), 8u * (kTransformSize + 3));
  EXPECT_EQ(result.spectrumBytes.substr(8u * (kTransformSize + 2)), kOnePair);
  EXPECT_EQ(result.signalBytes.substr(8u * (kTransformSize - 1)), kOnePair);
  ExpectSignalIsTheFileStart(result);
}

TEST(ImportSpectrumPairs, KeepsEveryBitPatternInTheSignal) {
  // -0, +inf, the smallest subnormal, -inf.
  Imported result = Import(kHeader + "-0.0 1e39\r\n1e-45 -1e39\r\n");
  // Compared as bits, since == on floats takes -0 and 0 as equal.
  const uint32_t patterns[] = {0x80000000u, 0x7F800000u, 0x00000001u, 0xFF800000u};
  ASSERT_EQ(result.spectrumBytes.size(), 16u);
  for (int i = 0; i < 4; ++i) {
    uint32_t bits;
    std::memcpy(&bits, result.signalBytes.data() + 4 * i, 4);
    EXPECT_EQ(bits, patterns[i]) << "element " << i;
  }
  ExpectSignalIsTheFileStart(result);
}

}  // namespace
