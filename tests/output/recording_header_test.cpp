// The recording header's bytes, the info-text padding and the console echoes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "output/recording.h"
#include "support/test_support.h"
#include "textio/print.h"

namespace {

// Two 4-byte floats for each of 262144 frames, 2097152 bytes.
constexpr uint32_t kBodyBytes = 8u * 262144u;

uint32_t Le16(const unsigned char* bytes) { return bytes[0] | (uint32_t{bytes[1]} << 8); }

// Each byte is widened to uint32_t before its shift: as a plain int, a top byte of 0x80 or more
// shifted by 24 would not fit the signed range.
uint32_t Le32(const unsigned char* bytes) {
  return bytes[0] | (uint32_t{bytes[1]} << 8) | (uint32_t{bytes[2]} << 16) | (uint32_t{bytes[3]} << 24);
}

// The size is given explicitly, so zero bytes inside the slice are kept instead of ending the
// string. The range must lie within the header's array.
std::string Slice(const RecordingHeader& header, size_t offset, size_t size) {
  return std::string(reinterpret_cast<const char*>(header.bytes) + offset, size);
}

// A channel that drops every byte, for headers whose echo does not matter.
std::unique_ptr<OutputChannel> Discarding() { return std::make_unique<OutputChannel>(); }

// A console channel that writes into a file, read back with Bytes().
struct CapturedConsole {
  explicit CapturedConsole(const std::string& filePath) : path(filePath) {
    channel->fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  }
  // Closes without flushing, so a test calls Bytes() while the console is alive. The scratch
  // folder is declared before the console and therefore outlives it.
  ~CapturedConsole() { close(channel->fd); }
  std::string Bytes() {
    EXPECT_EQ(FlushChannel(*channel), 0);
    return ReadFileBytes(path);
  }
  std::string path;
  std::unique_ptr<OutputChannel> channel = std::make_unique<OutputChannel>();
};

// One expected number in the header; size is 2 or 4 and picks the decoder.
struct IntegerField {
  const char* name;
  size_t offset;
  size_t size;
  uint32_t value;
};

struct TextField {
  const char* name;
  size_t offset;
  const char* text;
};

TEST(RecordingHeader, IntegerFieldsHoldTheirValuesLittleEndian) {
  // K = 44: the 43-byte info text and one zero byte. RIFF size 80 + K + 8N;
  // 114.855 Hz rounds to 115, times the block align 8 gives 920.
  const IntegerField fields[] = {
      {"RIFF size", 4, 4, 80 + 44 + kBodyBytes},
      {"fmt chunk size", 16, 4, 40},
      {"format tag", 20, 2, 0xFFFE},
      {"channels", 22, 2, 2},
      {"samples per second", 24, 4, 115},
      {"average bytes per second", 28, 4, 920},
      {"block align", 32, 2, 8},
      {"bits per sample", 34, 2, 32},
      {"extension size", 36, 2, 22},
      {"valid bits per sample", 38, 2, 32},
      {"channel mask", 40, 4, 0},
      {"fact chunk size", 64, 4, 4},
      {"fact sample frames", 68, 4, 262144},
      {"inf1 chunk size", 76, 4, 44},
      {"data chunk size", 128, 4, kBodyBytes},
  };
  auto console = Discarding();
  RecordingHeader header = BuildRecordingHeader(*console);
  // The offsets in the table hold only for this length, so another length stops the test before
  // any field is compared.
  ASSERT_EQ(header.length, 132u);
  for (const IntegerField& field : fields) {
    uint32_t decoded = field.size == 2 ? Le16(header.bytes + field.offset) : Le32(header.bytes + field.offset);
    EXPECT_EQ(decoded, field.value) << field.name << " at offset " << field.offset;
  }
  // The raw bytes of the format tag are checked too, so the byte order does not rest on the
  // decoder alone: 0xFFFE is stored as FE, then FF.
  EXPECT_EQ(header.bytes[20], 0xFE);
  EXPECT_EQ(header.bytes[21], 0xFF);
}

TEST(RecordingHeader, ChunkIdsAndSubFormatStandInPlace) {
  const TextField fields[] = {
      {"RIFF id", 0, "RIFF"}, {"form type", 8, "WAVE"}, {"format id", 12, "fmt "},
      {"fact id", 60, "fact"}, {"info id", 72, "inf1"},  {"data id", 124, "data"},
  };
  auto console = Discarding();
  RecordingHeader header = BuildRecordingHeader(*console);
  ASSERT_EQ(header.length, 132u);
  for (const TextField& field : fields) {
    // The offsets follow from the sizes: the fact chunk at 60 takes 8 + 4 bytes, which puts the
    // info chunk at 72, and its 8 + 44 bytes put the data chunk at 124.
    EXPECT_EQ(Slice(header, field.offset, 4), field.text) << field.name;
  }
  // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT 00000003-0000-0010-8000-00AA00389B71:
  // the first three groups little-endian, the last two as written.
  const unsigned char ieeeFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  // The 16 bytes fill the gap between the channel mask, which ends at 44, and the fact chunk at
  // 60.
  EXPECT_EQ(Slice(header, 44, 16), std::string(reinterpret_cast<const char*>(ieeeFloat), 16));
}

TEST(RecordingHeader, InfoTextIsRateAndFixedFieldsThenOneZeroByte) {
  auto console = Discarding();
  RecordingHeader header = BuildRecordingHeader(*console);
  ASSERT_EQ(header.length, 132u);
  // The blank at the end belongs to the text and counts among its 43 bytes.
  const std::string text = "sr=114.8552 rf=137499.982 ut=1422202799.44 ";
  ASSERT_EQ(text.size(), 43u);
  EXPECT_EQ(Slice(header, 80, 43), text);
  // The text ends at 80 + 43 = 123, and one zero byte brings it to the multiple of four at 124.
  EXPECT_EQ(header.bytes[123], 0);
}

struct PaddingCase {
  size_t textLength;
  size_t zeroBytes;
  size_t padded;
};

TEST(RecordingHeader, InfoTextIsPaddedToAMultipleOfFour) {
  // The four lengths cover each remainder of a division by four, including 40, which must get no
  // padding at all.
  const PaddingCase cases[] = {{40, 0, 40}, {41, 3, 44}, {42, 2, 44}, {43, 1, 44}};
  for (const PaddingCase& c : cases) {
    SCOPED_TRACE("info text of " + std::to_string(c.textLength) + " bytes");
    // Any byte value may stand in the text, zero included.
    std::string text(c.textLength, 'x');
    // Codes run from 0x21 to 0x7A and change from byte to byte, so a shifted or shortened copy
    // shows.
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(0x21 + (i * 7) % 90);
    // A zero this early would cut the text to three bytes if its length were taken from a
    // terminator instead of the argument.
    text[3] = '\0';
    text[4] = static_cast<char>(0xFF);
    text[c.textLength - 1] = '#';
    auto console = Discarding();
    RecordingHeader header = AssembleRecordingHeader(text.data(), text.size(), *console);

    // 80 bytes stand before the text and the data chunk's id and size take 8 after it, so a text
    // of 41 bytes gives 88 + 44 = 132.
    ASSERT_EQ(header.length, 88 + c.padded);
    EXPECT_EQ(Le32(header.bytes + 76), c.padded) << "inf1 chunk size";
    EXPECT_EQ(Slice(header, 80, c.textLength), text);
    EXPECT_EQ(Slice(header, 80 + c.textLength, c.zeroBytes), std::string(c.zeroBytes, '\0'));
    EXPECT_EQ(Slice(header, 80 + c.padded, 4), "data");
    EXPECT_EQ(Le32(header.bytes + 84 + c.padded), kBodyBytes);
    const uint64_t fileLength = header.length + uint64_t{kBodyBytes};
    // For the 40-byte text this is 128 + 2097152 - 8 = 2097272; the size follows the padded
    // length.
    EXPECT_EQ(Le32(header.bytes + 4), fileLength - 8) << "RIFF size";
    EXPECT_EQ(Le32(header.bytes + 24), 115u);
  }
}

TEST(RecordingHeader, InfoTextTooLongForTheHeaderGivesNothing) {
  // One byte past the capacity is the shortest text that must be refused; the second half of the
  // test takes the longest that fits.
  const std::string text(kInfoTextCapacity + 1, 'a');
  ScratchDir dir;
  CapturedConsole console(dir.File("console"));
  RecordingHeader header = AssembleRecordingHeader(text.data(), text.size(), *console.channel);
  // Length 0 is how a refusal is told, and it comes before anything is echoed.
  EXPECT_EQ(header.length, 0u);
  EXPECT_EQ(console.Bytes(), "");

  const std::string longest(kInfoTextCapacity, 'b');
  // The temporary channel lives until the end of this full expression, long enough for the call
  // that writes to it.
  RecordingHeader full = AssembleRecordingHeader(longest.data(), longest.size(), *Discarding());
  EXPECT_EQ(full.length, kRecordingHeaderCapacity);
}

TEST(RecordingHeader, EchoesInfoChunkThenHeaderEachEndedByStarCrLf) {
  ScratchDir dir;
  CapturedConsole console(dir.File("console"));
  RecordingHeader header = BuildRecordingHeader(*console.channel);
  ASSERT_EQ(header.length, 132u);
  const std::string echo = console.Bytes();
  ASSERT_EQ(echo.size(), 190u);

  // The info chunk alone: id, size 44, the text and its zero byte.
  EXPECT_EQ(echo.substr(0, 8), std::string("inf1\x2c\0\0\0", 8));
  EXPECT_EQ(echo.substr(8, 43), "sr=114.8552 rf=137499.982 ut=1422202799.44 ");
  // Byte 51 is 8 + 43, the padding byte; it is echoed like the text before it.
  EXPECT_EQ(echo[51], '\0');
  EXPECT_EQ(echo.substr(52, 3), "*\r\n");
  // Then the whole header, zero bytes included, and the second mark.
  EXPECT_EQ(echo.substr(55, 132), Slice(header, 0, 132));
  EXPECT_EQ(echo.substr(187, 3), "*\r\n");
  // The info chunk begins at 72 in the header, hence at 55 + 72 = 127 in the echo, and must equal
  // the copy echoed first.
  EXPECT_EQ(echo.substr(55 + 72, 52), echo.substr(0, 52));
}

}  // namespace
