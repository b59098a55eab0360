// The text read from a FIFO, a pipe or a device gives the bytes a regular
// file of the same content gives; a regular file that is shortened while it
// is read is a failure, one that grows is read up to its size at opening.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run/import_chunks.h"
#include "run/spectrum_import.h"
#include "support/test_support.h"
#include "system/input_file.h"
#include "system/output_file_internal.h"

namespace {

const std::string kHeader = "20150816 172600 0 0\r\n";

// Varied values over many lines: more text than one import chunk.
std::string ManyPairs(size_t pairs) {
  std::mt19937 random(1722);
  std::uniform_real_distribution<double> value(-1e3, 1e3);
  std::string text = kHeader;
  char line[64];
  for (size_t k = 0; k < pairs; ++k) {
    std::snprintf(line, sizeof line, "%.7E %.6g\r\n", value(random), value(random));
    text += line;
  }
  return text;
}

struct Imported {
  int error = 0;
  std::string bytes;
};

// Opens `path`, calls between(), reads the header and imports the rest the
// way the run does; returns fft.dat's bytes.
template <typename Between>
Imported ImportFrom(const ScratchDir& dir, const std::string& path, Between between) {
  auto input = std::make_unique<TextInputFile>();
  auto output = std::make_unique<OutputFile>();
  Imported result;
  EXPECT_EQ(OpenTextInput(*input, path.c_str()), 0);
  between();
  EXPECT_EQ(BeginOutputFile(*output, dir.File("fft.dat").c_str()), 0);
  ReadObservationHeader(*input);
  ImportTarget target;
  target.spectrumFile = &output->channel;
  result.error = ImportSpectrumPairsInChunks(*input, target, 4);
  CloseTextInput(*input);
  EXPECT_EQ(CommitOutputFile(*output), 0);
  result.bytes = ReadFileBytes(dir.File("fft.dat"));
  return result;
}

Imported ImportFromRegularFile(const std::string& text) {
  ScratchDir dir;
  WriteFileBytes(dir.File("in.txt"), text);
  return ImportFrom(dir, dir.File("in.txt"), [] {});
}

struct StreamCase {
  const char* name;
  std::string text;
};

class StreamInput : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamInput, GivesTheBytesOfARegularFile) {
  const std::string& text = GetParam().text;
  const Imported regular = ImportFromRegularFile(text);
  ASSERT_EQ(regular.error, 0);

  ScratchDir dir;
  const std::string fifo = dir.File("in.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The writer hands the text over in uneven pieces, with pauses, as a
  // program feeding a pipe would.
  std::thread writer([&] {
    const int fd = open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    size_t at = 0;
    for (size_t piece = 1; at < text.size(); piece = piece * 3 % 70001 + 1) {
      const size_t length = std::min(piece, text.size() - at);
      const ssize_t written = write(fd, text.data() + at, length);
      if (written <= 0) break;
      at += static_cast<size_t>(written);
      if (piece % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    close(fd);
  });
  const Imported streamed = ImportFrom(dir, fifo, [] {});
  writer.join();
  EXPECT_EQ(streamed.error, 0);
  EXPECT_EQ(streamed.bytes.size(), regular.bytes.size());
  EXPECT_TRUE(streamed.bytes == regular.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StreamInput,
    ::testing::Values(StreamCase{"ManyPairs", ManyPairs(100000)},
                      StreamCase{"NoFinalLineEnd", kHeader + "1.5 -2.5"},
                      StreamCase{"TrailingEmptyLine", kHeader + "1.5 -2.5\r\n\r\n"},
                      StreamCase{"OddValueCount", kHeader + "1 2 3\r\n"},
                      StreamCase{"CtrlZEndsTheData", kHeader + "1 2\r\n\x1a" "3 4\r\n"},
                      StreamCase{"HeaderOnly", kHeader},
                      StreamCase{"Empty", ""}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// A regular file shortened after it was opened: the data end before the
// size measured then. For the run's import and the plain one, with the
// file cut within the first piece or far beyond it.
struct ShrinkCase {
  const char* name;
  size_t keptBytes;
  bool plain;
};

class ShrinkingInput : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkingInput, IsAFailure) {
  const ShrinkCase& c = GetParam();
  const std::string text = ManyPairs(100000);
  ScratchDir dir;
  WriteFileBytes(dir.File("in.txt"), text);
  auto input = std::make_unique<TextInputFile>();
  auto output = std::make_unique<OutputFile>();
  ASSERT_EQ(OpenTextInput(*input, dir.File("in.txt").c_str()), 0);
  ASSERT_EQ(BeginOutputFile(*output, dir.File("fft.dat").c_str()), 0);
  ReadObservationHeader(*input);
  for (int i = 0; i < 100; ++i) ReadSingleField(*input);  // into the data
  ASSERT_EQ(truncate(dir.File("in.txt").c_str(), static_cast<off_t>(c.keptBytes)), 0);
  ImportTarget target;
  target.spectrumFile = &output->channel;
  const int error = c.plain ? ImportSpectrumPairs(*input, target) : ImportSpectrumPairsInChunks(*input, target, 4);
  EXPECT_EQ(error, kErrorInputChanged);
  EXPECT_STREQ(DescribeInputError(error), "file changed while being read");
  CloseTextInput(*input);
  AbandonOutputFile(*output);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ShrinkingInput,
    ::testing::Values(ShrinkCase{"ChunkedCutEarly", 200000, false}, ShrinkCase{"ChunkedCutLate", 2000000, false},
                      ShrinkCase{"ChunkedCutToNothing", 0, false}, ShrinkCase{"PlainCutEarly", 200000, true},
                      ShrinkCase{"PlainCutLate", 2000000, true}),
    [](const ::testing::TestParamInfo<ShrinkCase>& info) { return std::string(info.param.name); });

TEST(GrowingInput, IsReadUpToItsSizeAtOpening) {
  const std::string text = ManyPairs(50000);
  const Imported original = ImportFromRegularFile(text);
  ScratchDir dir;
  WriteFileBytes(dir.File("in.txt"), text);
  const Imported grown = ImportFrom(dir, dir.File("in.txt"), [&] {
    WriteFileBytes(dir.File("in.txt"), text + "1 2\r\n3 4\r\n");
  });
  EXPECT_EQ(grown.error, 0);
  EXPECT_TRUE(grown.bytes == original.bytes);
}

// Whole runs: the converter reads a FIFO that a writer feeds, and standard
// input through a symbolic link, and gives the outputs of a regular file.
struct RunOutputs {
  int exitStatus = -1;
  std::string out, err;
  std::vector<std::string> files;
};

RunOutputs CollectRun(const ScratchDir& dir, const ProcessResult& run) {
  RunOutputs outputs;
  outputs.exitStatus = run.exitStatus;
  outputs.out = run.out;
  outputs.err = run.err;
  for (const char* name : {"fft.dat", "20150816.wav", "out.txt"}) outputs.files.push_back(ReadFileBytes(dir.File(name)));
  return outputs;
}

void ExpectSameRun(const RunOutputs& expected, const RunOutputs& got) {
  EXPECT_EQ(got.exitStatus, 0) << got.err;
  EXPECT_EQ(got.out, expected.out);
  for (size_t i = 0; i < expected.files.size(); ++i) EXPECT_TRUE(got.files[i] == expected.files[i]) << i;
}

TEST(StreamRun, FifoAndStandardInputGiveTheOutputsOfARegularFile) {
  const std::string text = ManyPairs(262144);
  ScratchDir regularDir;
  WriteFileBytes(regularDir.File("20150816.txt"), text);
  const RunOutputs regular = CollectRun(regularDir, RunConverter(regularDir.path, {"20150816"}));
  ASSERT_EQ(regular.exitStatus, 0);

  ScratchDir fifoDir;
  WriteFileBytes(fifoDir.File("source"), text);
  ASSERT_EQ(mkfifo(fifoDir.File("20150816.txt").c_str(), 0600), 0);
  ProcessResult fed = RunShell(fifoDir.path, "cat source > 20150816.txt & exec '" + ConverterPath() + "' 20150816");
  ExpectSameRun(regular, CollectRun(fifoDir, fed));

  ScratchDir pipeDir;
  WriteFileBytes(pipeDir.File("source"), text);
  ASSERT_EQ(symlink("/dev/stdin", pipeDir.File("20150816.txt").c_str()), 0);
  ProcessResult piped = RunShell(pipeDir.path, "cat source | '" + ConverterPath() + "' 20150816");
  ExpectSameRun(regular, CollectRun(pipeDir, piped));
}

TEST(ShrinkingRun, FailsNamingTheTextAndReplacesNothing) {
  // A long text, cut short by the test once the run has begun its import.
  const std::string line = "1.2345678E-03 -4.5678901E+01\r\n";
  std::string text = kHeader;
  text.reserve((40u << 20) + line.size());
  while (text.size() < (40u << 20)) text.append(line);
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), text);
  for (const char* name : {"fft.dat", "20150816.wav", "out.txt"}) WriteFileBytes(dir.File(name), "earlier");
  const std::string command = std::string("'").append(ConverterPath()).append(
      "' 20150816 >/dev/null & until ls -l /proc/$!/fd 2>/dev/null | grep -q -e ' (deleted)$' -e 'fft.dat.tmp' || "
      "! kill -0 $! 2>/dev/null; do :; done; "
      ": > 20150816.txt; wait $!");
  ProcessResult run = RunShell(dir.path, command);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, "spectrum2iq: 20150816.txt: file changed while being read\n");
  for (const char* name : {"fft.dat", "20150816.wav", "out.txt"}) {
    EXPECT_TRUE(ReadFileBytes(dir.File(name)) == "earlier") << name;
  }
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"20150816.txt", "20150816.wav", "fft.dat", "out.txt"}));
}

}  // namespace
