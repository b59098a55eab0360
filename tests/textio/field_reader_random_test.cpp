// The streaming reader, fast path and literal path mixed, against the plain
// in-memory reference on random and adversarial texts, with small read
// sizes forcing every buffer boundary.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "textio/field_reader.h"
#include "textio/field_reader_internal.h"
#include "textio/field_reference.h"
#include "textio/text_to_number.h"
#include "textio/text_span.h"

namespace {

using Random = std::mt19937_64;

size_t Pick(Random& random, size_t n) { return static_cast<size_t>(random() % n); }

// Every kind of character the rules distinguish, in runs that reach the
// length limit and the buffer ends.
std::string ChaoticText(Random& random, size_t length, bool withStopByte) {
  static const char* const kPieces[] = {
      "0", "1", "2", "5", "7", "9", "+", "-", ".", "E", "e", "D", "d", "&", "H", "h", "B", "O",
      "X", "F", "\"", " ", "\t", ",", "\r", "\n", "\r\n", "\r\r\n", "\r\r", "\v", "\f",
  };  // and index 31: a NUL byte
  std::string text;
  while (text.size() < length) {
    const size_t kind = Pick(random, 42);
    if (kind < 32) {
      text += kind == 31 ? std::string(1, '\0') : std::string(kPieces[kind]);
    } else if (kind < 34) {
      text += static_cast<char>(0x80 + Pick(random, 128));
    } else if (kind < 36) {
      for (size_t n = 55 + Pick(random, 30); n > 0; --n) text += static_cast<char>('0' + Pick(random, 10));
    } else if (kind < 38) {
      text += std::string(1 + Pick(random, 80), Pick(random, 2) ? ' ' : '\t');
    } else if (kind < 40) {
      char number[40];
      std::snprintf(number, sizeof number, "%.7E", (static_cast<double>(random() >> 11) - 4.5e15) * 1e-20);
      text += number;
    } else if (withStopByte && Pick(random, 50) == 0) {
      text += '\x1A';
    } else {
      text += '"';
    }
  }
  return text;
}

// A spectrum text: number pairs on CR LF lines, with rare irregularities.
std::string SpectrumText(Random& random, size_t pairs) {
  std::string text = "20150816 172600 0 0\r\n";
  char line[120];
  for (size_t i = 0; i < pairs; ++i) {
    const double x = (static_cast<double>(random() >> 11) - 4.5e15) * std::pow(10.0, static_cast<double>(Pick(random, 40)) - 35.0);
    const double y = (static_cast<double>(random() >> 11) - 4.5e15) * 1e-16;
    std::snprintf(line, sizeof line, "%.7E %.7E\r\n", x, y);
    std::string piece = line;
    switch (Pick(random, 160)) {
      case 0: piece = "\r\n"; break;
      case 1: piece = "\"" + piece.substr(0, 5) + "\" 1\r\n"; break;
      case 2: piece = piece.substr(0, piece.size() - 2) + "\r"; break;
      case 3: piece = "  \t" + piece; break;
      case 4: piece = std::string(70, '7') + "\r\n"; break;
      case 5: piece = "1D5,&H1F\n"; break;
      case 6: piece = "1.5 ,  -2.5\r\n"; break;
      case 7: piece = "12345 -67\r\n"; break;
      case 8:  // plain numbers of 12 to 17 characters, some with a byte stuck to them
        std::snprintf(line, sizeof line, "%zu.%07zuE%c%02zu%s %.7E\r\n", Pick(random, 100000), Pick(random, 10000000),
                      "+-"[Pick(random, 2)], Pick(random, 40), Pick(random, 2) ? "" : "x", y);
        piece = line;
        break;
      case 9:
        std::snprintf(line, sizeof line, "%.8E,%.9E\r\n", x, -y);
        piece = line;
        break;
      case 10:  // the printed form with other letters, signs and separators, exponents at its range's edges
      case 11: {
        std::snprintf(line, sizeof line, "%s%zu.%07zu%c%c%02zu", Pick(random, 3) == 0 ? "+" : Pick(random, 2) ? "-" : "",
                      Pick(random, 10), Pick(random, 10000000), "EeDd"[Pick(random, 4)], "+-"[Pick(random, 2)],
                      Pick(random, 2) ? 13 + Pick(random, 20) : Pick(random, 100));
        static const char* const kSeparators[] = {" ", "\t", ",", " ,", "  ", "\r\n", "\n", "\r", " \r\n", ",\r\n"};
        piece = std::string(line) + kSeparators[Pick(random, 10)];
        break;
      }
      case 12: piece = "-0.0000000E+00 0.0000000E+00\r\n"; break;
      default: break;
    }
    text += piece;
  }
  return text;
}

std::string Around(const std::string& bytes, size_t at) {
  const size_t from = at > 20 ? at - 20 : 0;
  std::string shown;
  for (char c : bytes.substr(from, 40)) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, (c >= 32 && c < 127) ? "%c" : "\\x%02X", static_cast<unsigned char>(c));
    shown += escaped;
  }
  return shown;
}

// Reads the text with every operation in random order (the bulk read of
// single fields included) and compares each result, the end test and the
// read position with the reference. With
// endTestEveryStep the end test runs after every read, as the import does;
// otherwise rarely, so that reads follow reads directly.
// The file at path holds bytes.
void CompareWithReference(const std::string& path, const std::string& bytes, size_t readSize, uint64_t seed,
                          bool endTestEveryStep) {
  auto file = std::make_unique<TextInputFile>();
  ASSERT_EQ(OpenTextInput(*file, path.c_str()), 0);
  SetTextReadSize(*file, readSize);
  ReferenceInput reference;
  reference.bytes = bytes;

  Random random(seed);
  int stepsAfterEnd = 0;
  for (long step = 0; stepsAfterEnd < 3; ++step) {
    // Built only when an assertion fails.
    auto where = [&] {
      return "readSize " + std::to_string(readSize) + " seed " + std::to_string(seed) + " step " +
             std::to_string(step) + " near «" + Around(bytes, reference.next) + "»";
    };
    const size_t operation = Pick(random, 22);
    if (operation >= 20) {
      // The bulk read: as many end tests and single fields in turn.
      float values[40];
      const size_t capacity = 1 + Pick(random, 40);
      const size_t count = ReadSingleFields(*file, values, capacity);
      size_t expected = 0;
      while (expected < capacity && !ReferenceAtEnd(reference)) {
        ASSERT_LT(expected, count) << where() << " capacity " << capacity;
        ASSERT_EQ(std::bit_cast<uint32_t>(values[expected]),
                  std::bit_cast<uint32_t>(ReferenceSingle(ReferenceReadField(reference))))
            << where() << " value " << expected;
        ++expected;
      }
      ASSERT_EQ(count, expected) << where();
    } else if (operation < 7) {
      Field field;
      ReadField(*file, field);
      const ReferenceField expected = ReferenceReadField(reference);
      ASSERT_EQ(std::string(field.text, static_cast<size_t>(field.length)), expected.text) << where();
      ASSERT_EQ(field.realMark, expected.realMark) << where();
    } else if (operation < 14) {
      const float value = ReadSingleField(*file);
      ASSERT_EQ(std::bit_cast<uint32_t>(value), std::bit_cast<uint32_t>(ReferenceSingle(ReferenceReadField(reference))))
          << where();
    } else if (operation < 16) {
      ASSERT_EQ(ReadInt32Field(*file), ReferenceInt32(ReferenceReadField(reference))) << where();
    } else if (operation < 19) {
      Field field;
      ReadFieldLiteral(*file, field);
      const ReferenceField expected = ReferenceReadField(reference);
      ASSERT_EQ(std::string(field.text, static_cast<size_t>(field.length)), expected.text) << where();
      ASSERT_EQ(field.realMark, expected.realMark) << where();
    }
    if (endTestEveryStep || operation == 19) {
      ASSERT_EQ(AtEndOfFile(*file), ReferenceAtEnd(reference)) << where();
    }
    ASSERT_EQ(TextReadPosition(*file), static_cast<int64_t>(reference.next)) << where();
    ASSERT_EQ(file->pushedCount, static_cast<int>(reference.handedBack.size())) << where();
    if (ReferenceAtEnd(reference)) ++stepsAfterEnd;
  }
  ASSERT_TRUE(AtEndOfFile(*file));
  EXPECT_EQ(TextInputError(*file), 0);
  CloseTextInput(*file);
}

const size_t kReadSizes[] = {1, 2, 3, 5, 8, 67, 68, 69, 70, 100, 257, 4096, kTextBufferSize};

void RunChaoticTexts(int texts, uint64_t firstSeed) {
  ScratchDir dir;
  const std::string path = dir.File("text.txt");
  for (int i = 0; i < texts; ++i) {
    const uint64_t seed = firstSeed + static_cast<uint64_t>(i);
    Random random(seed);
    const std::string bytes = ChaoticText(random, Pick(random, 3000), i % 4 == 0);
    WriteFileBytes(path, bytes);
    for (size_t readSize : kReadSizes) {
      CompareWithReference(path, bytes, readSize, seed, i % 2 == 0);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

TEST(ReadFieldRandom, ChaoticTextsMatchTheReference) { RunChaoticTexts(250, 1000); }

TEST(ReadFieldRandom, SpectrumTextsMatchTheReference) {
  ScratchDir dir;
  const std::string path = dir.File("spectrum.txt");
  for (uint64_t seed : {1u, 2u, 3u}) {
    Random random(seed);
    const std::string bytes = SpectrumText(random, 20000 + Pick(random, 5000));
    WriteFileBytes(path, bytes);
    for (size_t readSize : {size_t{7}, size_t{100}, size_t{4097}, size_t{8192}, kTextBufferSize}) {
      CompareWithReference(path, bytes, readSize, seed, seed != 2);
      if (HasFatalFailure()) return;
    }
  }
}

// The number styles that writers of spectra use, each in a whole text read
// every way the reader offers: the exponent forms of printf at several
// precisions, shortest digits with each exponent letter and in fixed form,
// "%G", fixed forms, bare integers, and the separators around them.
struct Style {
  const char* name;
  const char* format;  // printf format of one value, or "shortest" + a letter (E, D, e) or "f"
  const char* separator;
};

const Style kStyles[] = {
    {"E7", "%.7E", " "}, {"E8", "%.8E", " "}, {"E9", "%.9E", " "}, {"E6", "%.6E", " "},
    {"ShortestE", "shortestE", " "}, {"ShortestD", "shortestD", " "}, {"ShortestLowerE", "shorteste", " "},
    {"ShortestFixed", "shortestf", " "}, {"G9", "%.9G", " "}, {"LowerG", "%g", " "}, {"F6", "%.6f", " "},
    {"F", "%f", " "}, {"Integer", "%.0f", " "}, {"E7Comma", "%.7E", ","}, {"ShortestTab", "shortestE", "\t"},
    {"E8CommaBlank", "%.8E", ", "}, {"G9Blanks", "%.9G", "   "}, {"RightAligned", "%16.8E", ""},
    // runs of lines in one exponent form, each run in another ("%.1E" to
    // "%.9E"), so that the reader takes up a run's shape and leaves it
    {"ExponentRuns", "runs", " "},
};

// The value's text in the style; `line` counts the lines before it.
std::string StyleValue(const Style& style, double value, int line) {
  char text[400];
  if (std::strcmp(style.format, "runs") == 0) {
    std::snprintf(text, sizeof text, "%.*E", 1 + (line / 23 + line / 61) % 9, value);
    return text;
  }
  if (std::strncmp(style.format, "shortest", 8) != 0) {
    std::snprintf(text, sizeof text, style.format, value);
    return text;
  }
  const char letter = style.format[8];
  const std::to_chars_result result =
      std::to_chars(text, text + sizeof text, static_cast<float>(value),
                    letter == 'f' ? std::chars_format::fixed : std::chars_format::scientific);
  std::string shown(text, result.ptr);
  for (char& c : shown) {
    if (c == 'e') c = letter;
  }
  return shown;
}

class StyleTexts : public ::testing::TestWithParam<Style> {};

TEST_P(StyleTexts, MatchTheReference) {
  const Style& style = GetParam();
  Random random(std::hash<std::string>{}(style.name));
  std::string bytes = "20150816 172600 0 0\r\n";
  for (int i = 0; i < 3000; ++i) {
    for (int part = 0; part < 2; ++part) {
      // Mostly spectrum magnitudes, a few from anywhere in the binary32
      // range and beyond, some integral.
      const int decade = Pick(random, 10) == 0 ? static_cast<int>(Pick(random, 100)) - 50 : static_cast<int>(Pick(random, 8)) - 6;
      double value = (static_cast<double>(random() >> 11) * 0x1p-53 * 20.0 - 10.0) * std::pow(10.0, decade);
      if (Pick(random, 20) == 0) value = std::trunc(value);
      if (std::strcmp(style.format, "%f") == 0 || std::strcmp(style.format, "%.6f") == 0 ||
          std::strcmp(style.format, "shortestf") == 0 || std::strcmp(style.format, "%.0f") == 0) {
        value = std::fmod(value, 1e7);  // fixed forms of huge values run past the field length
      }
      bytes += StyleValue(style, value, i);
      bytes += part == 0 ? style.separator : "\r\n";
    }
  }
  ScratchDir dir;
  const std::string path = dir.File("style.txt");
  WriteFileBytes(path, bytes);
  for (size_t readSize : {size_t{13}, size_t{100}, size_t{4096}, kTextBufferSize}) {
    CompareWithReference(path, bytes, readSize, readSize, readSize == 100);
    if (HasFatalFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, StyleTexts, ::testing::ValuesIn(kStyles),
                         [](const ::testing::TestParamInfo<Style>& info) { return std::string(info.param.name); });

TEST(ReadFieldRandom, ExhaustiveChaoticTextsMatchTheReference) { RunChaoticTexts(20000, 500000); }

}  // namespace
