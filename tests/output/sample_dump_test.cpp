// The text sample dump: real texts in pairs, sign positions as the only
// separators, no line end anywhere.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/output_files.h"
#include "output/sample_dump.h"
#include "support/test_support.h"
#include "textio/print.h"

namespace {

constexpr size_t kValues = 262144;

// Prints valueCount values of elements into a file and returns its bytes.
std::string DumpOf(const std::vector<float>& elements) {
  ScratchDir dir;
  auto channel = std::make_unique<OutputChannel>();
  channel->fd = open(dir.File("dump").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  EXPECT_GE(channel->fd, 0);
  PrintSampleDump(*channel, elements.data(), elements.size() / 2);
  EXPECT_EQ(FlushChannel(*channel), 0);
  close(channel->fd);
  return ReadFileBytes(dir.File("dump"));
}

TEST(SampleDump, SignPositionsAreTheOnlySeparators) {
  EXPECT_EQ(DumpOf({0.5f, -0.25f, -1.0f, 2.0f, 0.0f, 0.0f}), " 0.5 -0.25-1  2 0  0");
}

TEST(SampleDump, NegativeZeroPrintsAsMinusZero) {
  EXPECT_EQ(DumpOf({0.0f, -0.0f}), " 0 -0");
  EXPECT_EQ(DumpOf({-0.0f, 0.0f, -0.0f, -0.0f}), "-0  0-0 -0");
}

TEST(SampleDump, ExponentFormsJoinWithoutSeparatorMistakes) {
  // 1e-5 and -3.5e20 take the exponent form; its sign is not a separator.
  EXPECT_EQ(DumpOf({1e-5f, -3.5e20f, 12345678.0f, 1234567.0f}),
                   " 1e-005 -3.5e+020 1.234568e+007  1234567");
}

struct DumpFile : testing::Test {
  ScratchDir dir;
  std::unique_ptr<ComplexBuffer> buffer{new ComplexBuffer()};
};

// The three values of the worked example in turn, all through the buffer.
void FillWithExampleCycle(ComplexBuffer& buffer, std::string& expected) {
  const float values[3][2] = {{0.5f, -0.25f}, {-1.0f, 2.0f}, {0.0f, 0.0f}};
  const char* texts[3] = {" 0.5 -0.25", "-1  2", " 0  0"};
  expected.clear();
  for (size_t k = 0; k < kValues; ++k) {
    buffer.element[2 * k] = values[k % 3][0];
    buffer.element[2 * k + 1] = values[k % 3][1];
    expected += texts[k % 3];
  }
}

TEST_F(DumpFile, WholeBufferGivesEveryValueInOrder) {
  std::string expected;
  FillWithExampleCycle(*buffer, expected);
  const std::string path = dir.File("out.txt");
  ASSERT_EQ(WriteSampleDumpFile(path.c_str(), *buffer), 0);
  const std::string dump = ReadFileBytes(path);
  EXPECT_EQ(dump.size(), expected.size());
  EXPECT_TRUE(dump == expected);
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out.txt"});
}

// Reads one real text at pos: the sign position, then digits, point and
// exponent (whose sign directly follows the "e").
bool ReadRealText(const std::string& text, size_t& pos, std::string& token) {
  if (pos >= text.size() || (text[pos] != ' ' && text[pos] != '-')) return false;
  size_t start = pos++;
  while (pos < text.size()) {
    char c = text[pos];
    bool exponentSign = (c == '+' || c == '-') && text[pos - 1] == 'e';
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || exponentSign)) break;
    ++pos;
  }
  token = text.substr(start, pos - start);
  return token.size() >= 2;
}

TEST_F(DumpFile, FullDumpOfVariedValuesReadsBackWithinSevenDigits) {
  for (size_t i = 0; i < 2 * kValues; ++i) {
    // Magnitudes from 1e-12 to 1e12, both signs, zeros of both signs.
    double magnitude = std::pow(10.0, static_cast<double>(i % 25) - 12.0);
    buffer->element[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) * magnitude);
  }
  buffer->element[10] = -0.0f;
  buffer->element[11] = 0.0f;
  const std::string path = dir.File("out.txt");
  ASSERT_EQ(WriteSampleDumpFile(path.c_str(), *buffer), 0);
  const std::string dump = ReadFileBytes(path);
  EXPECT_EQ(dump.find_first_of("\r\n"), std::string::npos);

  size_t pos = 0;
  size_t failures = 0;
  for (size_t i = 0; i < 2 * kValues && failures < 5; ++i) {
    std::string token;
    if (i % 2 == 1) {
      if (pos >= dump.size() || dump[pos] != ' ') {
        ADD_FAILURE() << "no blank between the parts of value " << i / 2;
        break;
      }
      ++pos;
    }
    if (!ReadRealText(dump, pos, token)) {
      ADD_FAILURE() << "no real text for element " << i << " at byte " << pos;
      break;
    }
    const float value = buffer->element[i];
    const double parsed = std::strtod(token.c_str() + 1, nullptr);
    const bool ok = token.size() <= 14 && (token[0] == '-') == std::signbit(value) &&
                    std::fabs(parsed - std::fabs(static_cast<double>(value))) <=
                        5.0000001e-7 * std::fabs(static_cast<double>(value));
    if (!ok) {
      ++failures;
      ADD_FAILURE() << "element " << i << " = " << value << " printed as '" << token << "'";
    }
  }
  EXPECT_EQ(failures, 0u);
  EXPECT_EQ(pos, dump.size()) << "text after the last value";
}

TEST_F(DumpFile, LongerEarlierFileIsCutToTheNewLength) {
  std::string expected;
  FillWithExampleCycle(*buffer, expected);
  const std::string path = dir.File("out.txt");
  WriteFileBytes(path, std::string(expected.size() + 5000, 'E') + "\r\n");
  ASSERT_EQ(WriteSampleDumpFile(path.c_str(), *buffer), 0);
  const std::string dump = ReadFileBytes(path);
  EXPECT_EQ(dump.size(), expected.size());
  EXPECT_TRUE(dump == expected);
}

}  // namespace

namespace {

// The chunked, multi-threaded file writer gives exactly the bytes of the
// plain one-value-at-a-time print, whatever the values.
TEST_F(DumpFile, ChunkedWriterMatchesPlainPrint) {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < 2 * kValues; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    uint32_t bits = static_cast<uint32_t>(state >> 32);
    // Mostly ordinary magnitudes, some arbitrary bit patterns.
    float value = (i % 7 == 0) ? std::bit_cast<float>(bits) : static_cast<float>(static_cast<int32_t>(bits)) * 1e-6f;
    buffer->element[i] = value;
  }
  const std::string path = dir.File("out.txt");
  std::vector<float> elements(buffer->element, buffer->element + 2 * kValues);
  const std::string expected = DumpOf(elements);
  // No scratch, scratch too small to use, scratch for odd-sized chunks, and
  // the 2 MiB a run offers.
  for (size_t scratchBytes : {size_t{0}, size_t{100}, size_t{6 * 29 * 1000 + 7}, size_t{2} << 20}) {
    std::vector<char> scratch(scratchBytes);
    ASSERT_EQ(WriteSampleDumpFile(path.c_str(), *buffer, scratchBytes ? scratch.data() : nullptr, scratchBytes), 0);
    EXPECT_TRUE(ReadFileBytes(path) == expected) << scratchBytes << " bytes of scratch";
  }
}

}  // namespace

namespace {

// What the run's work beside the dump saw when it was called.
struct MeanwhileLog {
  bool answer = true;
  int calls = 0;
  std::vector<std::string> names;    // the folder's names then
  std::vector<std::string> pending;  // the outputs without a name of their own then
  long long tempSize = -1;           // the file being written, its size then
  std::string folder;
};

// What the folder holds while the dump is written: a file with no name where
// the folder takes such files, else the temporary file.
bool LogMeanwhile(void* context) {
  MeanwhileLog& log = *static_cast<MeanwhileLog*>(context);
  ++log.calls;
  log.names = ListDir(log.folder);
  log.pending = PendingOutputs(getpid(), log.folder);
  if (log.pending.size() == 1) log.tempSize = static_cast<long long>(ReadFileBytes(log.pending[0]).size());
  return log.answer;
}

OutputWork DumpWork(const ComplexBuffer& buffer, std::vector<char>& scratch, unsigned workers, MeanwhileLog& log) {
  OutputWork work;
  work.signal = &buffer;
  work.memory = {reinterpret_cast<unsigned char*>(scratch.data()), scratch.size()};
  work.workers = workers;
  work.meanwhile = LogMeanwhile;
  work.meanwhileContext = &log;
  return work;
}

// The run's work meanwhile is done once, with the dump's file created and
// still empty, whether workers format the text or the calling thread alone.
TEST_F(DumpFile, MeanwhileRunsOnceBeforeTheFirstByte) {
  std::string expected;
  FillWithExampleCycle(*buffer, expected);
  const std::string path = dir.File("out.txt");
  // The file being written alone, and with no name at all where it can be.
  const size_t namesWhileWriting = FolderTakesUnnamedFiles(dir.path) ? 0 : 1;
  for (unsigned workers : {0u, 8u}) {
    for (size_t scratchBytes : {size_t{0}, size_t{2} << 20}) {
      MeanwhileLog log;
      log.folder = dir.path;
      std::remove(path.c_str());  // the previous round's dump
      std::vector<char> scratch(scratchBytes);
      ASSERT_EQ(WriteOutputFile(path.c_str(), WriteSampleDump, DumpWork(*buffer, scratch, workers, log)), 0);
      EXPECT_EQ(log.calls, 1);
      ASSERT_EQ(log.pending.size(), 1u);  // the dump's own file, created
      EXPECT_EQ(log.names.size(), namesWhileWriting);
      EXPECT_EQ(log.tempSize, 0) << workers << " workers, " << scratchBytes << " bytes";
      EXPECT_TRUE(ReadFileBytes(path) == expected);
      EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out.txt"});
    }
  }
}

// A run that failed meanwhile stops the dump: it reports ECANCELED, and the
// earlier file stays.
TEST_F(DumpFile, FailureMeanwhileCancelsTheDump) {
  const std::string path = dir.File("out.txt");
  for (unsigned workers : {0u, 8u}) {
    for (size_t scratchBytes : {size_t{0}, size_t{2} << 20}) {
      MeanwhileLog log;
      log.answer = false;
      log.folder = dir.path;
      WriteFileBytes(path, "earlier");
      std::vector<char> scratch(scratchBytes);
      EXPECT_EQ(WriteOutputFile(path.c_str(), WriteSampleDump, DumpWork(*buffer, scratch, workers, log)), ECANCELED);
      EXPECT_EQ(log.calls, 1);
      EXPECT_EQ(ReadFileBytes(path), "earlier");
      EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out.txt"});
    }
  }
}

}  // namespace
