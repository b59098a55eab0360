// Every short data text over the characters the field reader tells apart,
// imported pair by pair, in chunks, and by the in-memory model of the rules:
// all must give the same bytes of fft.dat. The texts stand where the end of
// the data meets the import's machinery: right after the header, with every
// byte a read of its own, at a chunk cut, stuck to a number in the printed
// form, after lone-CR line ends, and after a first line longer than the
// 64 KiB in which the import looks for its first cut.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "run/import_chunks.h"
#include "run/spectrum_import.h"
#include "textio/field_reader_internal.h"
#include "support/test_support.h"
#include "system/channel.h"
#include "textio/field_reference.h"

namespace {

// The longest texts: five bytes, four after the first line of 70 KiB, one
// byte less under the sanitizers, which make each import many times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kSanitizedLess = 1;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kSanitizedLess = 1;
#else
constexpr size_t kSanitizedLess = 0;
#endif
#else
constexpr size_t kSanitizedLess = 0;
#endif
constexpr size_t kLongestText = 5 - kSanitizedLess;
constexpr size_t kLongestAfterLongLine = 4 - kSanitizedLess;

// A digit, blank, tab, comma, CR, LF, double quote, Ctrl-Z, VT, point, E.
constexpr char kAlphabet[] = {'0', ' ', '\t', ',', '\r', '\n', '"', '\x1A', '\v', '.', 'E'};
constexpr size_t kSymbols = sizeof kAlphabet;

// Text number `index` of those with `length` symbols. The digit at byte k
// is k + 1, so that a value lost or moved changes the bytes.
std::string ShortText(size_t index, size_t length) {
  std::string text(length, ' ');
  for (size_t k = 0; k < length; ++k) {
    const char c = kAlphabet[index % kSymbols];
    index /= kSymbols;
    text[k] = c == '0' ? static_cast<char>('1' + k) : c;
  }
  return text;
}

size_t TextCount(size_t length) {
  size_t count = 1;
  for (size_t k = 0; k < length; ++k) count *= kSymbols;
  return count;
}

std::string Readable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x21 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    }
  }
  return out;
}

void AppendValue(std::string& bytes, float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  for (int b = 0; b < 4; ++b) bytes += static_cast<char>(bits >> (8 * b));
}

// The model's values from where `input` stands until its end test holds.
void AppendModelValues(ReferenceInput& input, std::string& bytes, size_t& count) {
  while (!ReferenceAtEnd(input)) {
    AppendValue(bytes, ReferenceSingle(ReferenceReadField(input)));
    ++count;
  }
}

// What fft.dat holds by the model: the header's four fields are read, then
// values until the end; a lone last value is paired with +0.
std::string ModelBytes(const std::string& file) {
  ReferenceInput input;
  input.bytes = file;
  for (int i = 0; i < 4; ++i) ReferenceReadField(input);
  std::string bytes;
  size_t count = 0;
  AppendModelValues(input, bytes, count);
  if (count % 2 != 0) AppendValue(bytes, 0.0f);
  return bytes;
}

enum class Way { kPlain, kRun, kChunked };

struct Import {
  Way way;
  size_t chunkBytes = 0;
  size_t readSize = kTextBufferSize;
};

std::string Describe(const Import& how) {
  const char* name = how.way == Way::kPlain ? "pair by pair" : how.way == Way::kRun ? "as the run" : "in chunks";
  std::string text = name;
  if (how.way == Way::kChunked) text += " of " + std::to_string(how.chunkBytes) + " bytes";
  if (how.readSize != kTextBufferSize) text += ", reads of " + std::to_string(how.readSize);
  return text;
}

constexpr size_t kLargestChunk = size_t{1} << 18;

// One text file in memory, rewritten for each text, and the reader and the
// channel, reused.
struct Bench {
  ScratchDir dir{"/dev/shm"};
  std::string textPath = dir.File("in.txt");
  int textFd = open(textPath.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::unique_ptr<TextInputFile> input = std::make_unique<TextInputFile>();
  std::unique_ptr<OutputChannel> channel = std::make_unique<OutputChannel>();
  std::vector<float> scratch = std::vector<float>(ImportSlots(0) * (kLargestChunk + 1));

  ~Bench() { close(textFd); }

  // Writes the file, of which the first `kept` bytes are already there.
  void WriteText(const std::string& file, size_t kept) {
    const ssize_t written = pwrite(textFd, file.data() + kept, file.size() - kept, static_cast<off_t>(kept));
    ASSERT_EQ(written, static_cast<ssize_t>(file.size() - kept));
    ASSERT_EQ(ftruncate(textFd, static_cast<off_t>(file.size())), 0);
  }

  std::string SampleBytes(const Import& how) {
    EXPECT_EQ(OpenTextInput(*input, textPath.c_str()), 0);
    SetTextReadSize(*input, how.readSize);
    ReadObservationHeader(*input);
    // The values stay in the channel's buffer, which is far larger than
    // any spectrum file here; a channel without a file writes nothing out.
    OutputChannel& out = *channel;
    out.fd = -1;
    out.error = 0;
    out.used = 0;
    out.offset = 0;
    ImportTarget target;
    target.spectrumFile = &out;
    int error;
    if (how.way == Way::kPlain) {
      error = ImportSpectrumPairs(*input, target);
    } else if (how.way == Way::kRun) {
      error = ImportSpectrumPairsInChunks(*input, target, 4);
    } else {
      // Slots with room for every value a chunk can hold, no worker threads.
      error = ImportInChunks(*input, target, scratch.data(), ImportSlots(0) * (how.chunkBytes + 1) * sizeof(float),
                             how.chunkBytes, 0);
    }
    EXPECT_EQ(error, 0);
    CloseTextInput(*input);
    return std::string(reinterpret_cast<const char*>(out.buffer), out.used);
  }
};

struct Placement {
  const char* name;
  std::string before;  // the file up to the text
  std::vector<Import> imports;
  size_t longestText;
  // The text begins right after a line end: the model reads it as a file
  // of its own, after the values of `before`, which are read once.
  bool freshAfterBefore = false;
};

// What one thread found over its share of a placement's texts.
struct Findings {
  size_t texts = 0;
  size_t failures = 0;
  std::vector<std::string> firstFailures;
};

// Checks the texts whose number over all lengths is `first` modulo `step`.
void CheckTexts(const Placement& place, Bench& bench, size_t first, size_t step, Findings& found) {
  std::string beforeBytes;
  size_t beforeCount = 0;
  if (place.freshAfterBefore) {
    ReferenceInput input;
    input.bytes = place.before;
    for (int i = 0; i < 4; ++i) ReferenceReadField(input);
    AppendModelValues(input, beforeBytes, beforeCount);
  }
  bench.WriteText(place.before, 0);
  size_t number = 0;
  for (size_t length = 0; length <= place.longestText; ++length) {
    for (size_t index = 0; index < TextCount(length); ++index, ++number) {
      if (number % step != first) continue;
      const std::string text = ShortText(index, length);
      const std::string file = place.before + text;
      bench.WriteText(file, place.before.size());
      std::string expected;
      if (place.freshAfterBefore) {
        ReferenceInput input;
        input.bytes = text;
        size_t count = beforeCount;
        expected = beforeBytes;
        AppendModelValues(input, expected, count);
        if (count % 2 != 0) AppendValue(expected, 0.0f);
      } else {
        expected = ModelBytes(file);
      }
      EXPECT_LT(expected.size(), kChannelBufferSize);
      for (const Import& how : place.imports) {
        if (bench.SampleBytes(how) == expected) continue;
        if (++found.failures <= 5) {
          found.firstFailures.push_back(std::string(place.name) + ", imported " + Describe(how) + ": «" +
                                        Readable(text) + "»");
        }
      }
      ++found.texts;
    }
  }
}

TEST(EveryShortText, GivesTheModelsSampleBytesThroughEachImport) {
  const std::string header = "20150816 172600 0 0\r\n";
  std::string longLine;
  while (longLine.size() < 70 * 1024) longLine += "1.0000000E+00 ";
  const Import plain{Way::kPlain};
  const Import run{Way::kRun};
  const Placement placements[] = {
      {"right after the header", header,
       {plain, run, {Way::kChunked, 3}}, kLongestText},
      {"with every byte a read of its own", header,
       {{Way::kPlain, 0, 1}, {Way::kChunked, 3, 1}}, kLongestText},
      {"at the first chunk cut", header + "5 6\n",
       {plain, {Way::kChunked, 3}, {Way::kChunked, kLargestChunk}}, kLongestText},
      {"stuck to a printed number", header + "5 6\n1.0000000E+00",
       {plain, run, {Way::kChunked, kLargestChunk}}, kLongestText},
      {"after lone-CR line ends", "20150816 172600 0 0\r5 6\r",
       {plain, run, {Way::kChunked, 3}}, kLongestText},
      {"after a first line of 70 KiB", header + longLine + "\r\n5 6\r\n", {plain, run}, kLongestAfterLongLine, true},
  };

  // The texts are independent: threads of their own with files of their
  // own share them out.
  const unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::vector<std::unique_ptr<Bench>> benches;
  for (unsigned t = 0; t < threads; ++t) {
    benches.push_back(std::make_unique<Bench>());
    ASSERT_GE(benches.back()->textFd, 0);
  }
  for (const Placement& place : placements) {
    std::vector<Findings> found(threads);
    std::vector<std::thread> running;
    for (unsigned t = 0; t < threads; ++t) {
      running.emplace_back([&, t] { CheckTexts(place, *benches[t], t, threads, found[t]); });
    }
    size_t texts = 0;
    size_t failures = 0;
    for (unsigned t = 0; t < threads; ++t) {
      running[t].join();
      texts += found[t].texts;
      failures += found[t].failures;
      for (const std::string& failure : found[t].firstFailures) ADD_FAILURE() << failure;
    }
    size_t all = 0;
    for (size_t length = 0; length <= place.longestText; ++length) all += TextCount(length);
    EXPECT_EQ(texts, all) << place.name;
    EXPECT_EQ(failures, 0u) << place.name << ": " << failures << " imports differ from the model";
  }
}

}  // namespace
