// The 16-bit recording: its header read back by a reader of the layout, the
// auxi chunk's times and centre frequency, the samples against the float
// signal, the special values, and the file as a run writes it.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/iq16.h"
#include "output/output_files.h"
#include "support/test_support.h"

namespace {

constexpr size_t kElements = 2 * 262144;
constexpr float kInfinity = std::numeric_limits<float>::infinity();

std::string HeaderBytes(const Iq16Header& header) {
  return std::string(reinterpret_cast<const char*>(header.bytes), sizeof header.bytes);
}

// The header followed by an empty data chunk's worth of samples, so that
// the reader sees a whole file.
Iq16WaveFile ReadHeader(const Iq16Header& header) {
  Iq16WaveFile file;
  const std::string bytes = HeaderBytes(header) + std::string(4 * 262144, '\0');
  EXPECT_EQ(ReadIq16WaveFile(bytes, file), "");
  return file;
}

TEST(Iq16Header, IsPcmWithTheAuxiChunkBeforeTheData) {
  // The example: first sample 2015-08-16 (a Sunday) 17:06:58.807, the last
  // ends 17:45:01.193.
  UtcMoment first, end;
  first.year = end.year = 2015;
  first.month = end.month = 8;
  first.day = end.day = 16;
  first.weekday = end.weekday = 0;
  first.hour = end.hour = 17;
  first.minute = 6;
  first.second = 58;
  first.millisecond = 807;
  end.minute = 45;
  end.second = 1;
  end.millisecond = 193;
  const Iq16WaveFile file = ReadHeader(BuildIq16Header(&first, &end, true, 137500000.0));
  EXPECT_EQ(file.chunkIds, (std::vector<std::string>{"fmt ", "auxi", "data"}));
  EXPECT_EQ(file.format, 1);
  EXPECT_EQ(file.channels, 2);
  EXPECT_EQ(file.sampleRate, 115u);
  EXPECT_EQ(file.byteRate, 460u);
  EXPECT_EQ(file.blockAlign, 4);
  EXPECT_EQ(file.bitsPerSample, 16);
  EXPECT_EQ(file.dataOffset, kIq16HeaderSize);
  EXPECT_EQ(file.samples.size(), kElements);
  EXPECT_EQ(file.start, (SystemTimeFields{2015, 8, 0, 16, 17, 6, 58, 807}));
  EXPECT_EQ(file.stop, (SystemTimeFields{2015, 8, 0, 16, 17, 45, 1, 193}));
  EXPECT_EQ(file.centreFrequency, 137500000u);
  EXPECT_EQ(file.adFrequency, 115u);
  EXPECT_EQ(file.ifFrequency, 0u);
  EXPECT_EQ(file.bandwidth, 0u);
  EXPECT_EQ(file.iqOffset, 0u);
  for (uint32_t unused : file.unused) EXPECT_EQ(unused, 0u);
  EXPECT_EQ(file.nextFileName, std::string(96, '\0'));
  // The fmt chunk is the plain 16 bytes, with no extension size after it.
  EXPECT_EQ(HeaderBytes(BuildIq16Header(&first, &end, true, 137500000.0)).substr(12, 8),
            std::string("fmt \x10\0\0\0", 8));
}

TEST(Iq16Header, WithoutTimeOrFrequencyClaimsNeither) {
  const Iq16WaveFile file = ReadHeader(BuildIq16Header(nullptr, nullptr, false, 0));
  EXPECT_EQ(file.start, (SystemTimeFields{0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(file.stop, (SystemTimeFields{0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(file.centreFrequency, 0u);
  EXPECT_EQ(file.adFrequency, 115u);
}

TEST(AuxiCentreFrequency, WholeHertzRoundedToNearestOrZero) {
  struct Case {
    bool given;
    double hz;
    uint32_t field;
  };
  const Case cases[] = {
      {true, 137500000, 137500000},
      {true, 137499982.4, 137499982},
      {true, 137499982.6, 137499983},
      {true, 137500000.5, 137500000},  // halves to even
      {true, 137500001.5, 137500002},
      {true, 4294967295.0, 4294967295u},
      {true, 4294967295.49, 4294967295u},
      {true, 4294967295.5, 0},  // rounds to 2^32: beyond the field, unknown
      {true, 1e10, 0},
      {true, 1e300, 0},
      {true, 0.4, 0},
      {true, 0.6, 1},
      {false, 137500000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AuxiCentreFrequency(c.given, c.hz), c.field) << c.hz;
}

TEST(Iq16Samples, ScaleIsTheLargestFiniteMagnitude) {
  std::unique_ptr<ComplexBuffer> signal(new ComplexBuffer());
  EXPECT_EQ(Iq16Scale(*signal), 1.0);  // all zero
  signal->element[7] = std::nanf("");
  signal->element[8] = -kInfinity;
  signal->element[9] = kInfinity;
  EXPECT_EQ(Iq16Scale(*signal), 1.0);  // nothing finite but zeros
  signal->element[100] = 19.67617f;
  signal->element[kElements - 1] = -3.5f;
  EXPECT_EQ(Iq16Scale(*signal), 32767.0 / static_cast<double>(19.67617f));
  signal->element[kElements - 2] = -40.0f;  // a negative one counts by its magnitude, the last element too
  EXPECT_EQ(Iq16Scale(*signal), 32767.0 / 40.0);
  signal->element[3] = std::numeric_limits<float>::denorm_min();
  EXPECT_EQ(Iq16Scale(*signal), 32767.0 / 40.0);
}

TEST(Iq16Samples, RoundToNearestHalvesToEven) {
  struct Case {
    float element;
    double scale;
    int16_t sample;
  };
  const Case cases[] = {
      {0.5f, 1, 0},      {1.5f, 1, 2},      {2.5f, 1, 2},          {-0.5f, 1, 0},       {-1.5f, 1, -2},
      {0.49999997f, 1, 0}, {32767, 1, 32767}, {-32767, 1, -32767}, {-0.0f, 1, 0},      {1e-45f, 1, 0},
      {19.67617f, 32767.0 / static_cast<double>(19.67617f), 32767},
      {-19.67617f, 32767.0 / static_cast<double>(19.67617f), -32767},
      {1.0f, 32767.0 / static_cast<double>(19.67617f), 1665},
      {std::nanf(""), 1, 0},  {-std::nanf(""), 1665.3, 0},
      {kInfinity, 1, 32767},  {-kInfinity, 1665.3, -32767},
  };
  for (const Case& c : cases) EXPECT_EQ(Iq16Sample(c.element, c.scale), c.sample) << c.element << " at " << c.scale;
}

// A signal of varied magnitudes with infinities and NaNs among them,
// written to a file as a run writes it: every sample within half a step of
// s times the element, the largest ±32767, NaN 0, infinities ±32767.
TEST(Iq16File, SamplesAreTheSignalTimesTheScale) {
  std::unique_ptr<ComplexBuffer> signal(new ComplexBuffer());
  std::mt19937 random(115);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  for (size_t i = 0; i < kElements; ++i) {
    signal->element[i] = uniform(random) * std::ldexp(1.0f, static_cast<int>(random() % 40) - 20);
  }
  signal->element[12345] = 3.0e6f;  // the largest finite
  signal->element[5] = kInfinity;
  signal->element[6] = -kInfinity;
  signal->element[7] = std::nanf("");
  const double scale = Iq16Scale(*signal);
  ASSERT_EQ(scale, 32767.0 / 3.0e6);

  ScratchDir dir;
  OutputWork work;
  work.signal = signal.get();
  work.iq16Scale = scale;
  ASSERT_EQ(WriteOutputFile(dir.File("iq16.wav").c_str(), WriteIq16Recording, work), 0);
  ASSERT_EQ(WriteOutputFile(dir.File("ci16.sigmf-data").c_str(), WriteIq16SigmfData, work), 0);
  const std::string bytes = ReadFileBytes(dir.File("iq16.wav"));
  ASSERT_EQ(bytes.size(), kIq16HeaderSize + 2 * kElements);
  EXPECT_EQ(bytes.substr(0, kIq16HeaderSize), HeaderBytes(BuildIq16Header(nullptr, nullptr, false, 0)));
  EXPECT_TRUE(ReadFileBytes(dir.File("ci16.sigmf-data")) == bytes.substr(kIq16HeaderSize));
  Iq16WaveFile file;
  ASSERT_EQ(ReadIq16WaveFile(bytes, file), "");
  ASSERT_EQ(file.samples.size(), kElements);

  EXPECT_EQ(file.samples[12345], 32767);
  EXPECT_EQ(file.samples[5], 32767);
  EXPECT_EQ(file.samples[6], -32767);
  EXPECT_EQ(file.samples[7], 0);
  size_t outside = 0;
  for (size_t i = 0; i < kElements; ++i) {
    if (!std::isfinite(signal->element[i])) continue;
    const long double exact = static_cast<long double>(signal->element[i]) * scale;
    if (std::fabs(static_cast<long double>(file.samples[i]) - exact) > 0.5L + 1e-9L && ++outside <= 5) {
      ADD_FAILURE() << "element " << i << ": " << signal->element[i] << " gave " << file.samples[i] << ", not "
                    << static_cast<double>(exact) << " rounded";
    }
  }
  EXPECT_EQ(outside, 0u);
}

// The recording's loop against the plain path: every class of binary32
// (Binary32PatternAt), values near every rounding midpoint, values close
// below the largest, at the scale Iq16Scale gives and smaller ones.
TEST(Iq16Samples, TheLoopGivesThePlainPathsSamples) {
  std::unique_ptr<ComplexBuffer> patterns(new ComplexBuffer());
  for (size_t i = 0; i < kElements; ++i) patterns->element[i] = std::bit_cast<float>(Binary32PatternAt(i));
  std::mt19937 random(32767);
  std::unique_ptr<ComplexBuffer> midpoints(new ComplexBuffer());
  for (size_t i = 0; i < kElements; ++i) {  // k + 0.5 and its neighbours, at scale 1
    const float midpoint = static_cast<float>(static_cast<int>(random() % 65534) - 32767) + 0.5f;
    midpoints->element[i] = i % 3 == 0 ? midpoint : std::nextafter(midpoint, i % 3 == 1 ? 1e9f : -1e9f);
  }
  midpoints->element[99] = 32767;
  std::unique_ptr<ComplexBuffer> nearTheTop(new ComplexBuffer());
  for (size_t i = 0; i < kElements; ++i) {  // the largest, 19.676172, and the floats just below it
    nearTheTop->element[i] = std::bit_cast<float>(0x419D68CFu - static_cast<uint32_t>(i % 4096)) * (i % 2 ? -1.0f : 1.0f);
  }
  struct Run {
    const ComplexBuffer* values;
    double factor;  // of the scale Iq16Scale gives
  };
  const Run runs[] = {{midpoints.get(), 1.0},  {midpoints.get(), 0.5},  {patterns.get(), 1.0},
                      {patterns.get(), 1e-3},  {patterns.get(), 1e-300}, {nearTheTop.get(), 1.0},
                      {nearTheTop.get(), 0.9999999999}};
  std::vector<int16_t> samples(kElements);
  for (const Run& run : runs) {
    const double scale = Iq16Scale(*run.values) * run.factor;
    Iq16Samples(run.values->element, kElements, scale, samples.data());
    size_t differing = 0;
    for (size_t i = 0; i < kElements; ++i) {
      const int16_t plain = Iq16Sample(run.values->element[i], scale);
      if (samples[i] != plain && ++differing <= 5) {
        ADD_FAILURE() << std::hex << std::bit_cast<uint32_t>(run.values->element[i]) << std::dec << " at " << scale << ": "
                      << samples[i] << ", plain " << plain;
      }
    }
    EXPECT_EQ(differing, 0u) << "at scale " << scale;
  }
  EXPECT_EQ(Iq16Scale(*midpoints), 1.0);
}

}  // namespace
