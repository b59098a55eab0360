#include "output/recording.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "output/byte_writer.h"
#include "textio/number_text.h"
#include "textio/print.h"

namespace {

constexpr uint32_t kFrameCount = static_cast<uint32_t>(kTransformSize);
constexpr uint16_t kChannelCount = 2;
constexpr uint16_t kBitsPerSample = 32;
constexpr uint16_t kBlockAlign = kChannelCount * kBitsPerSample / 8;
constexpr uint32_t kDataSize = kFrameCount * kBlockAlign;
constexpr uint32_t kFormatChunkSize = 40;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr uint16_t kExtensionSize = 22;
constexpr uint32_t kChannelMask = 0;
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, 00000003-0000-0010-8000-00AA00389B71, in
// its stored byte order.
const unsigned char kIeeeFloatSubFormat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                               0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr size_t kInfoChunkOffset = 72;

const char kRateField[] = "sr=";
const char kFixedFields[] = " rf=137499.982 ut=1422202799.44 ";

void EchoWithMark(OutputChannel& console, const unsigned char* bytes, size_t length) {
  WriteBytes(console, bytes, length);
  PrintText(console, "*", 1, true);
}

}  // namespace

float RecordingSampleRate() { return kBinWidthHz * static_cast<float>(kTransformSize); }

// Writes the body's 2N elements as little-endian binary32 bit patterns:
// the in-memory bytes already are the file's bytes (common/types.h).
void PrintRecordingSamples(OutputChannel& channel, const ComplexBuffer& buffer) {
  WriteBytes(channel, buffer.element, sizeof buffer.element);
}

RecordingHeader AssembleRecordingHeader(const void* infoText, size_t length,
                                        OutputChannel& console) {
  RecordingHeader header;
  if (length > kInfoTextCapacity) return header;
  // The text with four zero bytes after it, of which the first
  // ((L + 3) div 4) * 4 bytes are kept: L rounded up to a multiple of four.
  const size_t kept = (length + 4 - 1) / 4 * 4;
  if (kept > kInfoTextCapacity) return header;
  unsigned char padded[kInfoTextCapacity + 4];
  std::memcpy(padded, infoText, length);
  std::memset(padded + length, 0, 4);

  unsigned char infoChunk[8 + kInfoTextCapacity];
  ByteWriter info{infoChunk, 0};
  PutText(info, "inf1");
  PutUint32(info, static_cast<uint32_t>(kept));
  PutBytes(info, padded, kept);
  EchoWithMark(console, infoChunk, info.length);

  const float rate = RecordingSampleRate();
  // Nearest integer, ties to even, under the default rounding mode.
  const uint32_t samplesPerSecond = static_cast<uint32_t>(std::lrint(rate));
  // "WAVE", format chunk, fact chunk, info chunk, data chunk head, samples.
  const uint32_t riffSize = static_cast<uint32_t>(4 + (8 + kFormatChunkSize) + 12 + info.length + 8) +
                            kDataSize;

  ByteWriter out{header.bytes, 0};
  PutText(out, "RIFF");
  PutUint32(out, riffSize);
  PutText(out, "WAVE");
  PutText(out, "fmt ");
  PutUint32(out, kFormatChunkSize);
  PutUint16(out, kFormatExtensible);
  PutUint16(out, kChannelCount);
  PutUint32(out, samplesPerSecond);
  PutUint32(out, samplesPerSecond * kBlockAlign);
  PutUint16(out, kBlockAlign);
  PutUint16(out, kBitsPerSample);
  PutUint16(out, kExtensionSize);
  PutUint16(out, kBitsPerSample);
  PutUint32(out, kChannelMask);
  PutBytes(out, kIeeeFloatSubFormat, sizeof kIeeeFloatSubFormat);
  PutText(out, "fact");
  PutUint32(out, 4);
  PutUint32(out, kFrameCount);
  // The info chunk stands at a fixed offset, right after the fact chunk.
  static_assert(kInfoChunkOffset == 12 + 8 + kFormatChunkSize + 12, "chunk layout");
  PutBytes(out, infoChunk, info.length);
  PutText(out, "data");
  PutUint32(out, kDataSize);
  header.length = out.length;

  EchoWithMark(console, header.bytes, header.length);
  return header;
}

RecordingHeader BuildRecordingHeader(OutputChannel& console) {
  // "sr=", the sample rate's real text without its sign blank, then the
  // two fixed fields, each ending in a blank.
  char text[64];
  size_t length = 0;
  std::memcpy(text, kRateField, sizeof kRateField - 1);
  length += sizeof kRateField - 1;
  char rateText[kSingleTextCapacity];
  const int rateLength = FormatSingle(RecordingSampleRate(), rateText);
  int start = 0;
  while (start < rateLength && rateText[start] == ' ') ++start;
  std::memcpy(text + length, rateText + start, static_cast<size_t>(rateLength - start));
  length += static_cast<size_t>(rateLength - start);
  std::memcpy(text + length, kFixedFields, sizeof kFixedFields - 1);
  length += sizeof kFixedFields - 1;
  return AssembleRecordingHeader(text, length, console);
}

int WriteRecording(OutputChannel& out, const OutputWork& work) {
  RecordingHeader header = BuildRecordingHeader(*work.console);
  WriteBytes(out, header.bytes, header.length);
  PrintRecordingSamples(out, *work.signal);
  return 0;
}
