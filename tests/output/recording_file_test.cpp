// The recording file: header, sample body bit patterns, replacement of an
// earlier file, and the console echoes of a real write.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/output_files.h"
#include "output/recording.h"
#include "support/test_support.h"
#include "textio/print.h"

namespace {

constexpr size_t kElements = 2 * 262144;
constexpr size_t kHeaderBytes = 132;
constexpr size_t kFileBytes = kHeaderBytes + 4 * kElements;  // 2097284

// Assembled byte by byte, so the result does not depend on the host's byte order: bytes 00 00 C0
// BF give 0xBFC00000. The offset is not checked; four bytes must follow it.
uint32_t Le32(const std::string& bytes, size_t offset) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
  return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// Gives each test a scratch folder, a zeroed signal buffer and a console channel that writes to a
// file, so that the echoes can be read back.
struct RecordingFile : testing::Test {
  void SetUp() override {
    // The console file lies in the same folder as the recording, which is why the folder listings
    // below include it.
    console->fd = open(dir.File("console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(console->fd, 0);
  }
  void TearDown() override { close(console->fd); }
  std::string ConsoleBytes() {
    // Bytes still held in the channel would be missing from the file, so they are flushed first.
    // The whole file is read each time, so echoes of several writes add up.
    EXPECT_EQ(FlushChannel(*console), 0);
    return ReadFileBytes(dir.File("console"));
  }

  ScratchDir dir;
  std::unique_ptr<ComplexBuffer> buffer{new ComplexBuffer()};
  std::unique_ptr<OutputChannel> console = std::make_unique<OutputChannel>();
};

TEST_F(RecordingFile, BodyHoldsEveryElementsBitPatternLittleEndian) {
  for (size_t i = 0; i < kElements; ++i) buffer->element[i] = std::bit_cast<float>(Binary32PatternAt(i));
  // Named special patterns at known places.
  const uint32_t specials[] = {0x80000000u,  // negative zero
                               0x7FC00000u,  // quiet NaN
                               0xFFC12345u,  // negative quiet NaN with payload
                               0x7F800001u,  // signalling NaN
                               0x7F800000u,  // +infinity
                               0xFF800000u,  // -infinity
                               0x00000001u,  // smallest subnormal
                               0x807FFFFFu,  // largest negative subnormal
                               0x00000000u};
  for (size_t i = 0; i < sizeof specials / sizeof specials[0]; ++i) {
    // Copied as bytes: passing a signalling NaN through a float value can turn it into a quiet one
    // on some machines.
    std::memcpy(&buffer->element[1000 + i], &specials[i], 4);
  }
  const std::string path = dir.File("x.wav");
  ASSERT_EQ(WriteRecordingFile(path.c_str(), *buffer, *console), 0);

  const std::string file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), kFileBytes);
  // The chunk's name at 124 and its four-byte size end at 132, where the samples begin.
  EXPECT_EQ(file.substr(124, 4), "data");
  for (size_t i = 0; i < sizeof specials / sizeof specials[0]; ++i) {
    EXPECT_EQ(Le32(file, kHeaderBytes + 4 * (1000 + i)), specials[i]) << "special " << i;
  }
  size_t mismatches = 0;
  for (size_t i = 0; i < kElements; ++i) {
    uint32_t expected = (i >= 1000 && i < 1000 + sizeof specials / sizeof specials[0])
                            ? specials[i - 1000]
                            : Binary32PatternAt(i);
    // The count goes up only on a difference, and every difference is counted, but just the first
    // five are reported.
    if (Le32(file, kHeaderBytes + 4 * i) != expected && ++mismatches <= 5) {
      ADD_FAILURE() << "element " << i;
    }
  }
  EXPECT_EQ(mismatches, 0u);
  // An exact listing, so a temporary name left behind would fail the test.
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"console", "x.wav"}));
}

TEST_F(RecordingFile, HeaderMatchesItsEchoAndRiffSizeIsLengthMinusEight) {
  const std::string path = dir.File("x.wav");
  ASSERT_EQ(WriteRecordingFile(path.c_str(), *buffer, *console), 0);
  const std::string file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), kFileBytes);
  // 2097284 bytes in all, so the field holds 2097276.
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  EXPECT_EQ(file.substr(0, 4), "RIFF");

  const std::string echo = ConsoleBytes();
  // 52 bytes of the header, a 3-byte mark, the whole 132-byte header and another mark: 52 + 3 +
  // 132 + 3 = 190.
  ASSERT_EQ(echo.size(), 190u);
  EXPECT_EQ(echo.substr(0, 52), file.substr(72, 52));
  EXPECT_EQ(echo.substr(52, 3), "*\r\n");
  EXPECT_EQ(echo.substr(55, 132), file.substr(0, 132));
  EXPECT_EQ(echo.substr(187, 3), "*\r\n");
  // A zero buffer gives a body of zero bytes only.
  EXPECT_EQ(file.substr(kHeaderBytes), std::string(4 * kElements, '\0'));
}

TEST_F(RecordingFile, LongerEarlierFileIsCutToTheNewLength) {
  const std::string path = dir.File("x.wav");
  // Filled with a letter that the new body cannot contain, so that leftover bytes can be told from
  // new ones.
  WriteFileBytes(path, std::string(kFileBytes + 100000, 'E'));
  buffer->element[kElements - 1] = -1.5f;  // bits 0xBFC00000
  ASSERT_EQ(WriteRecordingFile(path.c_str(), *buffer, *console), 0);
  const std::string file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), kFileBytes);
  EXPECT_EQ(Le32(file, kFileBytes - 4), 0xBFC00000u);
  // The search starts after the header because the WAVE tag there has an E of its own.
  EXPECT_EQ(file.find('E', kHeaderBytes), std::string::npos);
}

TEST_F(RecordingFile, SecondWriteReplacesTheFirst) {
  const std::string path = dir.File("x.wav");
  buffer->element[0] = 2.0f;
  ASSERT_EQ(WriteRecordingFile(path.c_str(), *buffer, *console), 0);
  // Negative zero equals zero as a float, so only its sign bit, checked below, tells it from an
  // element never written.
  buffer->element[0] = -0.0f;
  ASSERT_EQ(WriteRecordingFile(path.c_str(), *buffer, *console), 0);
  const std::string file = ReadFileBytes(path);
  ASSERT_EQ(file.size(), kFileBytes);
  EXPECT_EQ(Le32(file, kHeaderBytes), 0x80000000u);
  EXPECT_EQ(ConsoleBytes().size(), 2 * 190u);
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"console", "x.wav"}));
}

TEST_F(RecordingFile, PlacedRecordingStandsWhileTheEarlierWaitsToBeRemoved) {
  const std::string path = dir.File("x.wav");
  WriteFileBytes(path, "earlier");
  buffer->element[0] = 2.0f;  // bits 0x40000000
  // Outlives the placing because it holds what is needed to reach and remove the earlier file.
  auto file = std::make_unique<OutputFile>();
  ASSERT_EQ(PlaceRecordingFile(path.c_str(), *buffer, *console, *file), 0);
  const std::string placed = ReadFileBytes(path);
  ASSERT_EQ(placed.size(), kFileBytes);
  EXPECT_EQ(Le32(placed, kHeaderBytes), 0x40000000u);
  EXPECT_EQ(ConsoleBytes().size(), 190u);
  // The earlier file waits until it is removed: kept without a name where
  // the recording had none, else under a temporary name.
  const std::string waiting =
      file->replacedFd >= 0 ? "/proc/self/fd/" + std::to_string(file->replacedFd) : std::string(file->temp);
  EXPECT_EQ(ReadFileBytes(waiting), "earlier");
  // Two names are the console and the recording; the third is the earlier file's temporary name.
  EXPECT_EQ(ListDir(dir.path).size(), FolderTakesUnnamedFiles(dir.path) ? 2u : 3u);
  EXPECT_EQ(RemoveReplacedFile(*file), 0);
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"console", "x.wav"}));
}

TEST_F(RecordingFile, FailedPlacingLeavesNothingToRemove) {
  const std::string path = dir.File("missing-folder/x.wav");
  auto file = std::make_unique<OutputFile>();
  EXPECT_EQ(PlaceRecordingFile(path.c_str(), *buffer, *console, *file), ENOENT);
  // After a failed placing no earlier file is waiting, and the removal has to report success.
  EXPECT_EQ(RemoveReplacedFile(*file), 0);
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"console"});
}

}  // namespace
