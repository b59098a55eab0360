#include "output/iq16.h"

#include <cassert>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "output/byte_writer.h"
#include "output/recording.h"

namespace {

constexpr uint32_t kFrameCount = static_cast<uint32_t>(kTransformSize);
constexpr uint16_t kChannelCount = 2;
constexpr uint16_t kBitsPerSample = 16;
constexpr uint16_t kBlockAlign = kChannelCount * kBitsPerSample / 8;
constexpr uint32_t kDataSize = kFrameCount * kBlockAlign;
constexpr uint16_t kFormatPcm = 1;
constexpr int kLargestSample = 32767;
constexpr size_t kNextFileNameSize = 96;

void PutSystemTime(ByteWriter& out, const UtcMoment* moment) {
  const UtcMoment none;
  const UtcMoment& m = moment != nullptr ? *moment : none;
  for (int field : {m.year, m.month, m.weekday, m.day, m.hour, m.minute, m.second, m.millisecond}) {
    PutUint16(out, static_cast<uint16_t>(field));
  }
}

}  // namespace

double Iq16Scale(const ComplexBuffer& signal) {
  // The magnitudes' bit patterns order as their values do; those from
  // 0x7F800000 up are infinities and NaNs.
  uint32_t largest = 0;
  for (float element : signal.element) {
    uint32_t bits;
    std::memcpy(&bits, &element, sizeof bits);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    const uint32_t finite = magnitude & (0u - static_cast<uint32_t>(magnitude < 0x7F800000u));
    largest = finite > largest ? finite : largest;
  }
  float value;
  std::memcpy(&value, &largest, sizeof value);
  return largest == 0 ? 1.0 : kLargestSample / static_cast<double>(value);
}

int16_t Iq16Sample(float element, double scale) {
  if (std::isnan(element)) return 0;
  if (std::isinf(element)) return static_cast<int16_t>(element > 0 ? kLargestSample : -kLargestSample);
  // One rounded product and one rounding to an integer, in binary64 (the
  // build forms no fused multiply-add). Only an element beyond the largest
  // finite one, which Iq16Scale does not give, could pass the bounds.
  const double rounded = std::nearbyint(static_cast<double>(element) * scale);
  if (rounded > kLargestSample) return kLargestSample;
  if (rounded < -kLargestSample) return -kLargestSample;
  return static_cast<int16_t>(rounded);
}

uint32_t AuxiCentreFrequency(bool given, double hz) {
  if (!given) return 0;
  const double whole = std::nearbyint(hz);
  return whole >= 0 && whole <= 4294967295.0 ? static_cast<uint32_t>(whole) : 0;
}

Iq16Header BuildIq16Header(const UtcMoment* first, const UtcMoment* end, bool frequencyGiven, double hz) {
  Iq16Header header;
  const uint32_t samplesPerSecond = static_cast<uint32_t>(std::lrint(RecordingSampleRate()));
  ByteWriter out{header.bytes, 0};
  PutText(out, "RIFF");
  PutUint32(out, static_cast<uint32_t>(kIq16HeaderSize - 8) + kDataSize);
  PutText(out, "WAVE");
  PutText(out, "fmt ");
  PutUint32(out, 16);
  PutUint16(out, kFormatPcm);
  PutUint16(out, kChannelCount);
  PutUint32(out, samplesPerSecond);
  PutUint32(out, samplesPerSecond * kBlockAlign);
  PutUint16(out, kBlockAlign);
  PutUint16(out, kBitsPerSample);
  PutText(out, "auxi");
  PutUint32(out, static_cast<uint32_t>(kAuxiChunkSize));
  PutSystemTime(out, first);
  PutSystemTime(out, end);
  PutUint32(out, AuxiCentreFrequency(frequencyGiven, hz));
  PutUint32(out, samplesPerSecond);  // the AD frequency
  for (int field = 0; field < 7; ++field) PutUint32(out, 0);  // IF, bandwidth, IQ offset, four unused
  const unsigned char noName[kNextFileNameSize] = {};
  PutBytes(out, noName, sizeof noName);
  PutText(out, "data");
  PutUint32(out, kDataSize);
  assert(out.length == kIq16HeaderSize);
  return header;
}

void Iq16Samples(const float* elements, size_t count, double scale, int16_t* samples) {
  // 1.5 * 2^52: a sum with it of magnitude below 2^51 has units as its
  // last bit, so the addition rounds to an integer (halves to even) and the
  // subtraction is exact. Infinities and NaNs are told by their bits and
  // multiplied as zeros. Every other product lies within ±32767 but for a
  // last bit, which the rounding takes back: no comparison of doubles is
  // needed, and the choices are masks, so the loop has no branch.
  constexpr double kUnitsShift = 6755399441055744.0;
  for (size_t i = 0; i < count; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &elements[i], sizeof bits);
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    const int32_t finite = -static_cast<int32_t>(magnitude < 0x7F800000u);  // all ones or none
    const int32_t infinite = -static_cast<int32_t>(magnitude == 0x7F800000u);
    const uint32_t finiteBits = bits & static_cast<uint32_t>(finite);
    float value;
    std::memcpy(&value, &finiteBits, sizeof value);
    const double product = static_cast<double>(value) * scale;
    const int32_t rounded = static_cast<int32_t>((product + kUnitsShift) - kUnitsShift);
    const int32_t special = (static_cast<int32_t>(bits) < 0 ? -kLargestSample : kLargestSample) & infinite;
    samples[i] = static_cast<int16_t>((rounded & finite) | (special & ~finite));
  }
}

void PrintIq16Samples(OutputChannel& channel, const ComplexBuffer& signal, double scale) {
  constexpr size_t kBlock = 8192;
  int16_t samples[kBlock];
  for (size_t start = 0; start < 2 * static_cast<size_t>(kTransformSize); start += kBlock) {
    Iq16Samples(signal.element + start, kBlock, scale, samples);
    WriteBytes(channel, samples, sizeof samples);  // little-endian in memory (common/types.h)
  }
}

int WriteIq16Recording(OutputChannel& out, const OutputWork& work) {
  const Iq16Header header = BuildIq16Header(work.captureFirst, work.captureEnd, work.frequencyGiven, work.frequencyHz);
  WriteBytes(out, header.bytes, sizeof header.bytes);
  PrintIq16Samples(out, *work.signal, work.iq16Scale);
  return 0;
}

int WriteIq16SigmfData(OutputChannel& out, const OutputWork& work) {
  PrintIq16Samples(out, *work.signal, work.iq16Scale);
  return 0;
}
