// The recordings as the tools that load I/Q recordings see them: libsndfile
// (when linked), SoX and FFmpeg (when installed), and for the 16-bit one
// Python's wave module too. Each must find two channels of 32-bit float (or
// 16-bit integers), 262144 frames at 115 Hz; libsndfile, FFmpeg and wave
// must give back the samples exactly.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#ifdef SPECTRUM2IQ_HAVE_SNDFILE
#include <sndfile.h>
#endif

#include "output/iq16.h"
#include "output/output_files.h"
#include "output/recording.h"
#include "support/test_support.h"
#include "textio/print.h"

namespace {

constexpr size_t kFrames = 262144;

// One recording of known, varied values shared by every reader test. No NaN:
// readers may canonicalise them.
struct Recording {
  // Declared before path, whose initialiser uses it: members are initialised in the order they are
  // declared.
  ScratchDir dir;
  std::unique_ptr<ComplexBuffer> buffer{new ComplexBuffer()};
  std::string path = dir.File("iq.wav");
  // Stays at -1 until the write has returned, so the tests' check for 0 also covers a write that
  // never ran.
  int error = -1;

  Recording() {
    for (size_t k = 0; k < kFrames; ++k) {
      const double t = static_cast<double>(k);
      buffer->element[2 * k] = static_cast<float>(0.8 * std::cos(0.013 * t) + 1e-3 * std::sin(0.7 * t));
      // The last factor runs from 1 to 5, so this channel peaks near 3.0. A reader that clips to
      // the range -1 to 1 would change these samples.
      buffer->element[2 * k + 1] = static_cast<float>(0.6 * std::sin(0.013 * t) * (1.0 + (k % 5)));
    }
    const float specials[] = {-0.0f,
                              std::numeric_limits<float>::denorm_min(),
                              -std::numeric_limits<float>::denorm_min() * 77,
                              std::numeric_limits<float>::max(),
                              -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              1e-30f,
                              -12345.678f};
    for (size_t i = 0; i < sizeof specials / sizeof specials[0]; ++i) {
      // A step of 3 makes the index alternate between odd and even, so the special values fall in
      // both channels: 100001 is the second sample of frame 50000, 100004 the first of frame
      // 50002.
      buffer->element[100001 + 3 * i] = specials[i];
    }
    auto console = std::make_unique<OutputChannel>();  // echoes dropped
    error = WriteRecordingFile(path.c_str(), *buffer, *console);
  }
};

// Built on the first call, so the signal is computed and written once however many reader tests
// run.
const Recording& SharedRecording() {
  static Recording recording;  // its folder goes when the program ends
  return recording;
}

// The same signal as the 16-bit recording, and its samples as a reader of
// the layout finds them.
struct Iq16Recording {
  // Asking for the shared recording here completes its construction before this object's. Statics
  // are destroyed in reverse order, so the folder is still there for as long as this object lives.
  std::string path = SharedRecording().dir.File("iq16.wav");
  int error = -1;
  Iq16WaveFile file;

  Iq16Recording() {
    OutputWork work;
    work.signal = SharedRecording().buffer.get();
    // The scale comes from the whole signal, so it has to be worked out before the write starts.
    work.iq16Scale = Iq16Scale(*work.signal);
    error = WriteOutputFile(path.c_str(), WriteIq16Recording, work);
    if (error == 0) {
      // An empty text means the file was understood. A failure here is reported in whichever test
      // asks for this recording first; the later ones do not repeat it.
      EXPECT_EQ(ReadIq16WaveFile(ReadFileBytes(path), file), "");
    }
  }
};

const Iq16Recording& SharedIq16Recording() {
  static Iq16Recording recording;
  return recording;
}

// The file's 16-bit samples from a reader's little-endian bytes.
std::vector<int16_t> SamplesOf(const std::string& raw) {
  // Two bytes make a sample; an odd last byte would be dropped.
  std::vector<int16_t> samples(raw.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i) {
    // Without the unsigned casts a low byte of 0x80 or more would be sign-extended and overwrite
    // the high byte. Bytes 34 FF give 0xFF34, which is -204.
    samples[i] = static_cast<int16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                      static_cast<unsigned char>(raw[2 * i + 1]) << 8);
  }
  return samples;
}

std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  // Text of nothing but white space, or none at all, gives an empty string; without this return
  // the positions below would be npos.
  if (begin == std::string::npos) return "";
  size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

bool HaveCommand(const std::string& name) {
  // The shell's own lookup: exit status 0 means the name was found. The name goes into the command
  // line unquoted, so it must be a plain word.
  return RunShell("/", "command -v " + name + " >/dev/null 2>&1").exitStatus == 0;
}

// Counts elements whose bits differ, reporting the first few.
size_t CountBitMismatches(const float* samples, const ComplexBuffer& buffer) {
  size_t mismatches = 0;
  for (size_t i = 0; i < 2 * kFrames; ++i) {
    if (std::bit_cast<uint32_t>(samples[i]) != std::bit_cast<uint32_t>(buffer.element[i]) && ++mismatches <= 5) {
      ADD_FAILURE() << "element " << i << ": read " << std::hex << std::bit_cast<uint32_t>(samples[i]) << ", written "
                    << std::bit_cast<uint32_t>(buffer.element[i]);
    }
  }
  return mismatches;
}

#ifdef SPECTRUM2IQ_HAVE_SNDFILE
TEST(RecordingReaders, LibsndfileReadsTwoFloatChannelsBitForBit) {
  const Recording& recording = SharedRecording();
  ASSERT_EQ(recording.error, 0);
  SF_INFO info;
  // libsndfile requires the format field to be 0 when a file is opened for reading, except for raw
  // files.
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open(recording.path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 115);
  EXPECT_EQ(info.frames, static_cast<sf_count_t>(kFrames));
  // The float recording has the extensible WAV header, which libsndfile reports as a type of its
  // own.
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAVEX);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);

  // Room for one frame more than the file should hold. Asking for kFrames + 1 and getting kFrames
  // shows that the data ends where the header says.
  std::vector<float> samples(2 * kFrames + 2, 0.0f);
  EXPECT_EQ(sf_readf_float(file, samples.data(), static_cast<sf_count_t>(kFrames + 1)),
            static_cast<sf_count_t>(kFrames));
  sf_close(file);
  EXPECT_EQ(CountBitMismatches(samples.data(), *recording.buffer), 0u);
}
#endif

TEST(RecordingReaders, SoxFindsTwoFloatChannelsOf262144FramesAt115Hz) {
  if (!HaveCommand("sox")) GTEST_SKIP() << "sox is not installed";
  const Recording& recording = SharedRecording();
  ASSERT_EQ(recording.error, 0);
  struct Query {
    const char* option;
    const char* expected;
  };
  const Query queries[] = {{"-c", "2"},
                           {"-r", "115"},
                           {"-s", "262144"},
                           {"-b", "32"},
                           {"-e", "Floating Point PCM"},
                           {"-t", "wav"}};
  for (const Query& query : queries) {
    // With one of these options sox prints that single value and a newline, so the trimmed output
    // can be compared whole.
    ProcessResult result = RunShell(recording.dir.path, std::string("sox --i ") + query.option + " iq.wav");
    EXPECT_EQ(result.exitStatus, 0) << query.option << ": " << result.err;
    EXPECT_EQ(Trim(result.out), query.expected) << "sox --i " << query.option;
  }
}

TEST(RecordingReaders, SoxStatReadsEverySample) {
  if (!HaveCommand("sox")) GTEST_SKIP() << "sox is not installed";
  const Recording& recording = SharedRecording();
  ASSERT_EQ(recording.error, 0);
  // The stat effect prints its report on standard error, which is why it is joined to the output
  // searched below.
  ProcessResult result = RunShell(recording.dir.path, "sox iq.wav -n stat 2>&1");
  ASSERT_EQ(result.exitStatus, 0) << result.out;
  // 2 channels times 262144 frames; 262144 / 115 seconds.
  EXPECT_NE(result.out.find("Samples read:            524288"), std::string::npos) << result.out;
  // 262144 / 115 = 2279.513043 to the six decimals printed.
  EXPECT_NE(result.out.find("Length (seconds):   2279.513043"), std::string::npos) << result.out;
}

TEST(RecordingReaders, FfprobeFindsTwoFloatChannelsOf262144FramesAt115Hz) {
  if (!HaveCommand("ffprobe")) GTEST_SKIP() << "ffprobe (FFmpeg) is not installed";
  const Recording& recording = SharedRecording();
  ASSERT_EQ(recording.error, 0);
  ProcessResult result = RunShell(
      recording.dir.path,
      "ffprobe -v error -select_streams a:0 "
      "-show_entries stream=codec_name,channels,sample_rate,duration_ts "
      "-of default=noprint_wrappers=1 iq.wav");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  for (const char* line : {"codec_name=pcm_f32le", "channels=2", "sample_rate=115", "duration_ts=262144"}) {
    // The newline closes the value: without it "channels=2" would also be found in "channels=24".
    EXPECT_NE(result.out.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << result.out;
  }
}

TEST(RecordingReaders, FfmpegDecodesTheSamplesBitForBit) {
  if (!HaveCommand("ffmpeg")) GTEST_SKIP() << "ffmpeg (FFmpeg) is not installed";
  const Recording& recording = SharedRecording();
  ASSERT_EQ(recording.error, 0);
  // Input and output codec are the same 32-bit float format and the output has no header, so the
  // file holds just the samples. The option -nostdin keeps ffmpeg from reading the test's own
  // input.
  ProcessResult result = RunShell(recording.dir.path,
                                  "ffmpeg -nostdin -v error -y -i iq.wav -map 0:a:0 -c:a pcm_f32le "
                                  "-f f32le samples.raw");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  const std::string raw = ReadFileBytes(recording.dir.File("samples.raw"));
  // Two 4-byte samples a frame, 2097152 bytes in all. The loop below relies on this size, as it
  // does not check its reads.
  ASSERT_EQ(raw.size(), 8 * kFrames);
  std::vector<float> samples(2 * kFrames);
  for (size_t i = 0; i < samples.size(); ++i) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(raw.data()) + 4 * i;
    // Put together from single bytes, so the comparison holds on a host of either byte order.
    samples[i] = std::bit_cast<float>(p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24));
  }
  EXPECT_EQ(CountBitMismatches(samples.data(), *recording.buffer), 0u);
}

#ifdef SPECTRUM2IQ_HAVE_SNDFILE
TEST(Iq16RecordingReaders, LibsndfileReadsTwo16BitChannels) {
  const Iq16Recording& recording = SharedIq16Recording();
  ASSERT_EQ(recording.error, 0);
  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* file = sf_open(recording.path.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 115);
  EXPECT_EQ(info.frames, static_cast<sf_count_t>(kFrames));
  // Here the plain WAV type is expected, not the extensible one of the float recording.
  EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_WAV);
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
  std::vector<short> samples(2 * kFrames + 2, 0);
  EXPECT_EQ(sf_readf_short(file, samples.data(), static_cast<sf_count_t>(kFrames + 1)),
            static_cast<sf_count_t>(kFrames));
  sf_close(file);
  // Drops the spare frame, as vectors of different lengths never compare equal.
  samples.resize(2 * kFrames);
  EXPECT_TRUE(std::vector<int16_t>(samples.begin(), samples.end()) == recording.file.samples);
}
#endif

// Python's wave module, which takes PCM files only, as SDR tools written in
// Python read I/Q recordings.
TEST(Iq16RecordingReaders, PythonWaveReadsEveryFrame) {
  if (!HavePython3()) GTEST_SKIP() << "needs /usr/bin/python3";
  const Iq16Recording& recording = SharedIq16Recording();
  ASSERT_EQ(recording.error, 0);
  // Asks for one frame more than the header counts, so that surplus samples would lengthen the
  // output. The script prints the header's values for one comparison and leaves the raw frames in
  // a file for the other.
  ProcessResult result = RunShell(SharedRecording().dir.path,
                                  "/usr/bin/python3 -c 'import sys, wave\n"
                                  "w = wave.open(\"iq16.wav\")\n"
                                  "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), "
                                  "w.getcomptype())\n"
                                  "open(\"wave.raw\", \"wb\").write(w.readframes(w.getnframes() + 1))'");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // Channels, bytes per sample, rate, frames and compression type, in the order printed; NONE is
  // the module's word for uncompressed.
  EXPECT_EQ(result.out, "2 2 115 262144 NONE\n");
  EXPECT_TRUE(SamplesOf(ReadFileBytes(SharedRecording().dir.File("wave.raw"))) == recording.file.samples);
}

TEST(Iq16RecordingReaders, SoxFindsTwo16BitChannelsOf262144FramesAt115Hz) {
  if (!HaveCommand("sox")) GTEST_SKIP() << "sox is not installed";
  const Iq16Recording& recording = SharedIq16Recording();
  ASSERT_EQ(recording.error, 0);
  ProcessResult result = RunShell(SharedRecording().dir.path, "sox --i iq16.wav");
  ASSERT_EQ(result.exitStatus, 0) << result.err;
  // The duration is 2279.51 seconds: 37 minutes are 2220, leaving 59.51.
  for (const char* line : {"Channels       : 2", "Sample Rate    : 115", "Precision      : 16-bit",
                           "Duration       : 00:37:59.51 = 262144 samples", "Sample Encoding: 16-bit Signed Integer PCM"}) {
    EXPECT_NE(result.out.find(line), std::string::npos) << line << " in\n" << result.out;
  }
  // SoX can succeed and still complain about a header on standard error, so a zero exit status
  // alone is not enough.
  EXPECT_EQ(result.err, "") << "SoX warned";
}

TEST(Iq16RecordingReaders, FfmpegDecodesTheSamples) {
  if (!HaveCommand("ffmpeg")) GTEST_SKIP() << "ffmpeg (FFmpeg) is not installed";
  const Iq16Recording& recording = SharedIq16Recording();
  ASSERT_EQ(recording.error, 0);
  ProcessResult probe = RunShell(SharedRecording().dir.path,
                                 "ffprobe -v error -select_streams a:0 "
                                 "-show_entries stream=codec_name,channels,sample_rate,duration_ts "
                                 "-of default=noprint_wrappers=1 iq16.wav");
  ASSERT_EQ(probe.exitStatus, 0) << probe.err;
  for (const char* line : {"codec_name=pcm_s16le", "channels=2", "sample_rate=115", "duration_ts=262144"}) {
    EXPECT_NE(probe.out.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << probe.out;
  }
  // Decoded to the same 16-bit format it is stored in, so no rescaling or dithering comes between
  // the file and the comparison.
  ProcessResult decode = RunShell(SharedRecording().dir.path,
                                  "ffmpeg -nostdin -v error -y -i iq16.wav -map 0:a:0 -c:a pcm_s16le "
                                  "-f s16le samples16.raw");
  ASSERT_EQ(decode.exitStatus, 0) << decode.err;
  EXPECT_TRUE(SamplesOf(ReadFileBytes(SharedRecording().dir.File("samples16.raw"))) == recording.file.samples);
}

}  // namespace
