// The chunked import against the plain pair-by-pair import: the same bytes
// of fft.dat for every text, chunk size and worker count, including texts
// built to put Ctrl-Z, empty lines, quotes and long fields at the cuts.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "run/import_chunks.h"
#include "run/spectrum_import.h"
#include "support/test_support.h"
#include "system/output_file_internal.h"
#include "textio/text_span.h"

namespace {

// kRun: the chunked import as the run calls it; kRunInScratch: the same with
// a scratch span of shape.scratchBytes for its readers and slots.
enum class Importer { kPlain, kChunked, kRun, kRunInScratch };

constexpr unsigned kRunWorkers = 4;  // the most a run gives the import

struct ImportShape {
  size_t chunkBytes;
  unsigned workers;
  size_t slotFloats = 0;  // 0: room for every value a chunk can hold
  size_t scratchBytes = 0;
  bool scratchUsed = false;  // for kRunInScratch: the import is to work in the scratch
};

// The bytes fft.dat receives from `text`, after the header has been read.
std::string SampleBytes(const ScratchDir& dir, const std::string& text, Importer importer,
                        ImportShape shape = {}, bool* scratchUsed = nullptr) {
  WriteFileBytes(dir.File("in.txt"), text);
  auto input = std::make_unique<TextInputFile>();
  auto output = std::make_unique<OutputFile>();
  EXPECT_EQ(OpenTextInput(*input, dir.File("in.txt").c_str()), 0);
  EXPECT_EQ(BeginOutputFile(*output, dir.File("fft.dat").c_str()), 0);
  ReadObservationHeader(*input);
  auto signal = std::make_unique<ComplexBuffer>();
  ImportTarget target;
  target.spectrumFile = &output->channel;
  target.signal = signal.get();
  int error;
  if (importer == Importer::kPlain) {
    error = ImportSpectrumPairs(*input, target);
  } else if (importer == Importer::kRun) {
    error = ImportSpectrumPairsInChunks(*input, target, kRunWorkers);
  } else if (importer == Importer::kRunInScratch) {
    // Filled with a pattern: the import must not count on zeros there.
    std::vector<std::max_align_t> room(shape.scratchBytes / sizeof(std::max_align_t));
    std::memset(room.data(), 0xA5, room.size() * sizeof(std::max_align_t));
    target.scratch = {reinterpret_cast<unsigned char*>(room.data()), room.size() * sizeof(std::max_align_t)};
    error = ImportSpectrumPairsInChunks(*input, target, shape.workers);
    const unsigned char* bytes = target.scratch.start;
    if (scratchUsed != nullptr) {
      *scratchUsed = std::any_of(bytes, bytes + target.scratch.size, [](unsigned char b) { return b != 0xA5; });
    }
  } else {
    size_t slotFloats = shape.slotFloats != 0 ? shape.slotFloats : shape.chunkBytes + 1;
    std::vector<float> scratch(slotFloats * ImportSlots(shape.workers));
    error = ImportInChunks(*input, target, scratch.data(), scratch.size() * sizeof(float),
                           shape.chunkBytes, shape.workers);
  }
  EXPECT_EQ(error, 0);
  CloseTextInput(*input);
  EXPECT_EQ(CommitOutputFile(*output), 0);
  const std::string bytes = ReadFileBytes(dir.File("fft.dat"));
  // The signal holds the file's first N pairs, zeros after them.
  const std::string signalBytes(reinterpret_cast<const char*>(signal->element), sizeof signal->element);
  const size_t kept = std::min(bytes.size(), signalBytes.size());
  EXPECT_EQ(target.signalFilled, kept / 4);
  EXPECT_TRUE(signalBytes.compare(0, kept, bytes, 0, kept) == 0);
  EXPECT_EQ(signalBytes.find_first_not_of('\0', kept), std::string::npos);
  return bytes;
}

// Random texts from pieces that matter to the field reader and the cuts.
std::string RandomText(uint64_t seed, size_t pieces) {
  static const char* const kPieces[] = {
      "1.2345678E-03", "-4.5678901E+01", "0", "-0", "7", "1d3", "&H1F", "&B101", "2.5",
      "1e39", "\"1 2\"", "\"a\nb\"", " ", "  ", "\t", ",", ",,", "\n", "\r\n", "\r",
      "\r\n\r\n", "\n\n\n", "   \r\n", "12345678901234567890123456789012345678901234567890123456789012345678901",
      "abc", "+.5", "5.", "-", "\x1a", "\xEF\xBB\xBF"};
  constexpr size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];
  std::string text = (seed % 3 == 0) ? "20150816 172600\r\n" : "20150816 172600 0 0\r\n";
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (size_t i = 0; i < pieces; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    size_t pick = static_cast<size_t>(state >> 33) % 1000;
    // Mostly ordinary pairs on lines; now and then anything, Ctrl-Z rarely.
    if (pick < 700) {
      text += (pick % 2 ? "1.2345678E-03 -4.5678901E+01\r\n" : "-0.5 2\n");
    } else {
      size_t piece = static_cast<size_t>(state >> 17) % kPieceCount;
      if (kPieces[piece][0] == '\x1a' && pick % 4 != 0) continue;
      text += kPieces[piece];
    }
  }
  return text;
}

std::string Lines(const std::string& line, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += line;
  return text;
}

TEST(ImportInChunks, MatchesThePlainImportOnRandomTexts) {
  ScratchDir dir;
  // Small slots make chunks overflow and be read again in order.
  const ImportShape shapes[] = {{2, 0}, {3, 1}, {17, 2}, {64, 3}, {1000, 4}, {4096, 1}, {65536, 4},
                                {200, 2, 9}, {1000, 3, 40}, {5000, 0, 100}, {64, 1, 1}};
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    std::string text = RandomText(seed, 200 + 37 * seed);
    std::string expected = SampleBytes(dir, text, Importer::kPlain);
    for (const ImportShape& shape : shapes) {
      ASSERT_TRUE(SampleBytes(dir, text, Importer::kChunked, shape) == expected)
          << "seed " << seed << ", chunks of " << shape.chunkBytes << " bytes, " << shape.workers
          << " workers";
    }
  }
}

TEST(ImportInChunks, InTheRunsScratchMatchesThePlainImport) {
  // Texts of many chunks at the sizes the scratch gives: the run's 2 MiB
  // (chunks of some 170 KiB with four workers), just enough for the
  // smallest chunks with four workers and with one, room for the calling
  // thread alone, and too little (memory of the import's own). The dense
  // text's fields average three bytes, so that its chunks overflow their
  // slots and are read again.
  ScratchDir dir;
  std::string random = RandomText(7, 150000);
  random.erase(std::remove(random.begin(), random.end(), '\x1a'), random.end());  // no early end
  const std::string texts[] = {random, "20150816 172600 0 0\n" + Lines("-1\n0\n", 250000)};
  const ImportShape shapes[] = {{0, 4, 0, size_t{2} << 20, true},
                                {0, 4, 0, 5 * sizeof(TextInputFile) + 64 + (640 << 10), true},
                                {0, 1, 0, 2 * sizeof(TextInputFile) + 64 + (256 << 10), true},
                                {0, 0, 0, 300 << 10, true},
                                {0, 4, 0, 100 << 10, false}};
  for (const std::string& text : texts) {
    ASSERT_GT(text.size(), size_t{1} << 20);
    const std::string expected = SampleBytes(dir, text, Importer::kPlain);
    ASSERT_GT(expected.size(), size_t{256} << 10);
    for (const ImportShape& shape : shapes) {
      bool used = !shape.scratchUsed;
      EXPECT_TRUE(SampleBytes(dir, text, Importer::kRunInScratch, shape, &used) == expected)
          << text.size() << " bytes of text, scratch of " << shape.scratchBytes << " bytes, " << shape.workers
          << " workers";
      EXPECT_EQ(used, shape.scratchUsed) << "scratch of " << shape.scratchBytes << " bytes";
    }
  }
}

TEST(ImportInChunks, CutsAfterTheLastLineEndOfEachSpansSecondHalf) {
  // Lines up to 1200 bytes long, beyond the cut search's window of 1 KiB,
  // so that a cut's line end is found in the first window read or in a
  // later one; the last 20000 bytes hold none (the rest in one piece).
  ScratchDir dir;
  std::string text = "20150816 172600 0 0\n";
  uint64_t state = 5;
  for (int line = 0; line < 400; ++line) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    text += "1 2" + std::string(static_cast<size_t>(state >> 33) % 1200, ' ') + "\n";
  }
  text += "3 4" + std::string(20000, ' ');
  WriteFileBytes(dir.File("in.txt"), text);
  for (size_t spanBytes : {size_t{2500}, size_t{4096}, size_t{9000}}) {
    auto input = std::make_unique<TextInputFile>();
    ASSERT_EQ(OpenTextInput(*input, dir.File("in.txt").c_str()), 0);
    TextSpans spans;
    ASSERT_EQ(LimitTextToHead(*input, spans), 0);
    ReadObservationHeader(*input);
    ASSERT_EQ(CutRestIntoSpans(*input, spans, spanBytes), 0);
    ASSERT_GT(spans.count, size_t{10});
    for (size_t i = 0; i < spans.count; ++i) {
      const size_t start = static_cast<size_t>(spans.cut[i]), end = static_cast<size_t>(spans.cut[i + 1]);
      ASSERT_EQ(text[end - 1], '\n') << "span " << i;
      ASSERT_LE(end - start, spanBytes);
      // The span reaches no line end after its own, and ends in its second half.
      const size_t reach = std::min(start + spanBytes, text.size());
      EXPECT_TRUE(text.find('\n', end) == std::string::npos || text.find('\n', end) >= reach) << "span " << i;
      EXPECT_GT(end - start, spanBytes / 2) << "span " << i;
    }
    EXPECT_TRUE(spans.rest);  // the last 20000 bytes hold no line end
    CloseTextInput(*input);
    for (unsigned workers : {0u, 3u}) {
      EXPECT_TRUE(SampleBytes(dir, text, Importer::kChunked, {spanBytes, workers}) ==
                  SampleBytes(dir, text, Importer::kPlain))
          << spanBytes << " bytes a span, " << workers << " workers";
    }
  }
}

struct TextCase {
  const char* name;
  std::string text;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class ImportInChunksEdges : public ::testing::TestWithParam<TextCase> {};

TEST_P(ImportInChunksEdges, MatchesThePlainImport) {
  ScratchDir dir;
  const std::string& text = GetParam().text;
  std::string expected = SampleBytes(dir, text, Importer::kPlain);
  for (size_t chunkBytes : {2, 5, 8, 13, 100}) {
    for (unsigned workers : {0u, 1u, 3u}) {
      for (size_t slotFloats : {size_t{0}, size_t{3}}) {
        EXPECT_TRUE(SampleBytes(dir, text, Importer::kChunked, {chunkBytes, workers, slotFloats}) == expected)
            << chunkBytes << " bytes, " << workers << " workers, slots of " << slotFloats;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ImportInChunksEdges,
    ::testing::Values(
        TextCase{"Empty", ""},
        TextCase{"HeaderOnly", "20150816 172600 0 0\r\n"},
        TextCase{"HeaderWithoutLineEnd", "20150816 172600 0 0"},
        TextCase{"OddValueCount", "20150816 172600 0 0\r\n" + Lines("1 2 3\r\n", 9)},
        TextCase{"EmptyLinesEverywhere", "20150816 172600 0 0\r\n" + Lines("1 2\r\n\r\n", 7) + "\r\n\r\n"},
        TextCase{"CtrlZInTheMiddle", "20150816 172600 0 0\r\n" + Lines("1 2\n", 6) + "\x1a" + Lines("3 4\n", 6)},
        TextCase{"CtrlZAfterTheLastLineEnd", "20150816 172600 0 0\r\n" + Lines("1 2\n", 6) + "\x1a"},
        TextCase{"CtrlZRightAfterALineEnd", "20150816 172600 0 0\n" + Lines("1 2\n", 3) + "\x1a\n" + Lines("5 6\n", 3)},
        TextCase{"LoneCarriageReturns", "20150816 172600 0 0\r" + Lines("1 2\r", 10)},
        TextCase{"NoLineEndsAtAll", "20150816 172600 0 0 " + Lines("1 2 ", 20)},
        TextCase{"QuotedLineEnds", "20150816 172600 0 0\n" + Lines("\"1\n2\" 3\n", 8)},
        TextCase{"LongFields", "20150816 172600 0 0\n" + Lines(std::string(70, '9') + "\n", 5)},
        TextCase{"TrailingBlankLine", "20150816 172600 0 0\r\n" + Lines("1 2\r\n", 5) + "   \r\n"},
        TextCase{"HeaderRunsIntoData", "20150816 172600 0 0 1 2 3\n4 5\n"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// The end of the data where the first piece of the import reaches the
// file's end (no line feed within 64 KiB of the header): the last
// character, handed back by the field before it, is still a field.
struct EndCase {
  const char* name;
  std::string data;           // after the header line
  std::vector<float> values;  // the pairs, in turn
};

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

class ImportEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(ImportEnds, ReadTheLastValue) {
  ScratchDir dir;
  const EndCase& c = GetParam();
  const std::string text = "20150816 172600 0 0\r\n" + c.data;
  std::string expected;
  for (float value : c.values) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b) expected += static_cast<char>(bits >> (8 * b));
  }
  EXPECT_TRUE(SampleBytes(dir, text, Importer::kPlain) == expected);
  EXPECT_TRUE(SampleBytes(dir, text, Importer::kRun) == expected);
  for (const ImportShape& shape : {ImportShape{4, 0}, ImportShape{4096, 2}, ImportShape{1 << 18, 1, 3}}) {
    EXPECT_TRUE(SampleBytes(dir, text, Importer::kChunked, shape) == expected)
        << shape.chunkBytes << " bytes, " << shape.workers << " workers";
  }
}

// 70 KiB of pairs on the first line, CR LF lines after it, the last one
// holding an odd count of values and no line end.
EndCase LongFirstLine() {
  EndCase c{"LongFirstLineThenOddLastLine", "", {}};
  for (int i = 0; i < 17920; ++i) {
    c.data += "1 2 ";
    c.values.insert(c.values.end(), {1, 2});
  }
  c.data += "\r\n3 4\r\n3 4 5";
  c.values.insert(c.values.end(), {3, 4, 3, 4, 5, 0});
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ImportEnds,
    ::testing::Values(EndCase{"OddCountOnOneLine", "1 2 3", {1, 2, 3, 0}},
                      EndCase{"LastValueAfterABlank", "1 1", {1, 1}},
                      EndCase{"LoneCarriageReturnThenValue", "\r1", {0, 1}},
                      EndCase{"LoneCarriageReturnsEndingInAnEmptyLine", "1 2\r3 4\r\r", {1, 2, 3, 4, 0, 0}},
                      LongFirstLine()),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
