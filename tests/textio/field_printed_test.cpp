// Fields in the common printed form ("%.7E"), which the reader converts by
// their shape: every separator after them, fields that go on after the
// form, exponents beyond the form's exact range, and fields at the end of
// the buffer, each read as the plain reference reads them.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "textio/field_reader.h"
#include "textio/field_reader_internal.h"
#include "textio/field_reference.h"
#include "textio/text_span.h"

namespace {

std::string Shown(const std::string& bytes) {
  std::string shown;
  for (char c : bytes) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, (c >= 32 && c < 127) ? "%c" : "\\x%02X", static_cast<unsigned char>(c));
    shown += escaped;
  }
  return shown;
}

// The file at path opened with the given read size, and the reference over
// the same bytes.
struct ReadPair {
  std::unique_ptr<TextInputFile> file = std::make_unique<TextInputFile>();
  ReferenceInput reference;
  std::string where;  // names the case in failure messages
};

ReadPair OpenWithReference(const std::string& path, const std::string& bytes, size_t readSize) {
  ReadPair pair;
  EXPECT_EQ(OpenTextInput(*pair.file, path.c_str()), 0);
  SetTextReadSize(*pair.file, readSize);
  pair.reference.bytes = bytes;
  pair.where = "«" + Shown(bytes) + "» read size " + std::to_string(readSize);
  return pair;
}

// Reads the file at path as the import does (end test, then a value) and
// compares every value, end test, position and hand-back with the
// reference reading bytes. Returns the values' bit patterns.
std::vector<uint32_t> ReadLikeTheReference(const std::string& path, const std::string& bytes, size_t readSize) {
  ReadPair pair = OpenWithReference(path, bytes, readSize);
  TextInputFile* const file = pair.file.get();
  ReferenceInput& reference = pair.reference;
  const std::string& where = pair.where;
  std::vector<uint32_t> values;
  for (;;) {
    const bool atEnd = AtEndOfFile(*file);
    EXPECT_EQ(atEnd, ReferenceAtEnd(reference)) << where << " after " << values.size() << " values";
    if (atEnd || values.size() > 20) break;
    const uint32_t bits = std::bit_cast<uint32_t>(ReadSingleField(*file));
    EXPECT_EQ(bits, std::bit_cast<uint32_t>(ReferenceSingle(ReferenceReadField(reference))))
        << where << " value " << values.size();
    EXPECT_EQ(TextReadPosition(*file), static_cast<int64_t>(reference.next)) << where << " value " << values.size();
    EXPECT_EQ(TextHandedBackCount(*file), static_cast<int>(reference.handedBack.size())) << where;
    values.push_back(bits);
  }
  CloseTextInput(*file);
  return values;
}

const size_t kReadSizes[] = {1, 7, 13, 14, 15, 16, 17, 18, 19, 31, 32, kTextBufferSize};

// The same through the bulk read, one to three values at a time, with the
// position and hand-back compared after each batch.
std::vector<uint32_t> ReadInBulkLikeTheReference(const std::string& path, const std::string& bytes,
                                                 size_t readSize) {
  ReadPair pair = OpenWithReference(path, bytes, readSize);
  TextInputFile* const file = pair.file.get();
  ReferenceInput& reference = pair.reference;
  const std::string& where = pair.where;
  std::vector<uint32_t> values;
  for (size_t batch = 0; values.size() <= 20; ++batch) {
    const size_t capacity = 1 + batch % 3;
    float got[3];
    const size_t count = ReadSingleFields(*file, got, capacity);
    size_t expected = 0;
    for (; expected < capacity && !ReferenceAtEnd(reference); ++expected) {
      const uint32_t bits = std::bit_cast<uint32_t>(ReferenceSingle(ReferenceReadField(reference)));
      if (expected < count) {
        EXPECT_EQ(std::bit_cast<uint32_t>(got[expected]), bits) << where << " value " << values.size();
      }
      values.push_back(bits);
    }
    EXPECT_EQ(count, expected) << where << " batch " << batch;
    EXPECT_EQ(TextReadPosition(*file), static_cast<int64_t>(reference.next)) << where << " batch " << batch;
    EXPECT_EQ(TextHandedBackCount(*file), static_cast<int>(reference.handedBack.size())) << where;
    if (count < capacity || ::testing::Test::HasFailure()) break;
  }
  EXPECT_TRUE(AtEndOfFile(*file) || values.size() > 20) << where;
  CloseTextInput(*file);
  return values;
}

TEST(ReadSingleFieldPrinted, ConsumesEverySeparatorAsTheReferenceDoes) {
  const char* const fields[] = {
      "1.2345678E-03", "-4.5678901E+01", "+9.9999999D+29", "-0.0000000E+00", "7.5000000e-01", "2.5000000d+00",
      // beyond the exact range: the general conversion
      "1.0000000E-16", "3.4028236E+38", "1.4012985E-45", "9.9999999E+99",
  };
  const char* const separators[] = {
      " ", "   ", "\t", " \t ", ",", " ,", "\n", "\r\n", " \r\n", "\r", "\r\r\n", "\r\r", ",,", "\n\n", " \n\n",
      "\x1A", "\r\x1A", " \x1A", "\"", "x", "1x", ".5", "E1",
  };
  ScratchDir dir;
  const std::string path = dir.File("printed.txt");
  for (const char* field : fields) {
    for (const char* separator : separators) {
      for (const std::string& after : {std::string(), std::string("-6.2500000E-02\r\n"),
                                       std::string("6.2500000E-02 1.2500000E-01\r\n3.0000000E+00 -4.0000000E+00\r\n")}) {
        const std::string bytes = std::string(field) + separator + after;
        WriteFileBytes(path, bytes);
        for (size_t readSize : kReadSizes) {
          ReadLikeTheReference(path, bytes, readSize);
          ReadInBulkLikeTheReference(path, bytes, readSize);
          if (HasFailure()) return;
        }
      }
    }
  }
}

TEST(ReadSingleFieldPrinted, GivesTheValuesOfTheirDigits) {
  struct Case {
    std::string bytes;
    std::vector<uint32_t> bits;
  };
  const std::string line = "1.2345678E-03 -4.5678901E+01\r\n";
  const Case cases[] = {
      {line + line, {0x3AA1D139, 0xC236B732, 0x3AA1D139, 0xC236B732}},
      {"-0.0000000E+00 0.0000000E+00\r\n" + line, {0x80000000, 0x00000000, 0x3AA1D139, 0xC236B732}},
      {"1.2345678e-03\t1.2345678D-03,1.2345678d-03\n" + line, {0x3AA1D139, 0x3AA1D139, 0x3AA1D139, 0x3AA1D139, 0xC236B732}},
      // overflow, the smallest subnormal and underflow through the exponent
      {"3.4028236E+38 -3.4028236E+38 1.4012985E-45 1.0000000E-50\r\n" + line,
       {0x7F800000, 0xFF800000, 0x00000001, 0x00000000, 0x3AA1D139, 0xC236B732}},
      // the form and more: "1.2345678E-031" is one number, 1.2345678e-31
      {"1.2345678E-031x 1.2345678E-03x\r\n" + line, {0x0C20418D, 0x3AA1D139, 0x3AA1D139, 0xC236B732}},
  };
  ScratchDir dir;
  const std::string path = dir.File("printed.txt");
  for (const Case& c : cases) {
    WriteFileBytes(path, c.bytes);
    for (size_t readSize : kReadSizes) {
      EXPECT_EQ(ReadLikeTheReference(path, c.bytes, readSize), c.bits) << "«" << Shown(c.bytes) << "» " << readSize;
      EXPECT_EQ(ReadInBulkLikeTheReference(path, c.bytes, readSize), c.bits) << "«" << Shown(c.bytes) << "» " << readSize;
    }
  }
}

// The data end at the size the file had when it was opened, even when
// more lines come after that point while it is read.
TEST(ReadSingleFieldsPrinted, StopsAtTheSizeMeasuredAtOpening) {
  ScratchDir dir;
  const std::string path = dir.File("growing.txt");
  const std::string line = "1.2345678E-03 -4.5678901E+01\r\n";
  WriteFileBytes(path, line + line);
  auto file = std::make_unique<TextInputFile>();
  ASSERT_EQ(OpenTextInput(*file, path.c_str()), 0);
  std::string grown = line + line;
  for (int i = 0; i < 100; ++i) grown += line;
  WriteFileBytes(path, grown);
  float values[64];
  EXPECT_EQ(ReadSingleFields(*file, values, 64), 4u);
  EXPECT_EQ(std::bit_cast<uint32_t>(values[3]), 0xC236B732u);
  EXPECT_TRUE(AtEndOfFile(*file));
  CloseTextInput(*file);
}

}  // namespace
