#include "output/iq16.h"

#include <cassert>
#include <cmath>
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
  float largest = 0;
  for (float element : signal.element) {
    const float magnitude = std::fabs(element);
    if (magnitude > largest && std::isfinite(magnitude)) largest = magnitude;
  }
  return largest == 0 ? 1.0 : kLargestSample / static_cast<double>(largest);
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

void PrintIq16Samples(OutputChannel& channel, const ComplexBuffer& signal, double scale) {
  constexpr size_t kBlock = 4096;
  unsigned char bytes[2 * kBlock];
  for (size_t start = 0; start < 2 * static_cast<size_t>(kTransformSize); start += kBlock) {
    for (size_t i = 0; i < kBlock; ++i) {
      const uint16_t sample = static_cast<uint16_t>(Iq16Sample(signal.element[start + i], scale));
      bytes[2 * i] = static_cast<unsigned char>(sample);
      bytes[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
    }
    WriteBytes(channel, bytes, sizeof bytes);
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
