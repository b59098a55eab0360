/*
 * Checks how the text input splits a file into fields, converts them to numbers and recognises the
 * end of the data. A fixture writes given bytes to a scratch file and opens it; tables of cases
 * then pair those bytes with the expected texts, integers or float bit patterns. Import reads a
 * header and then pairs, asking AtEndOfFile before a pair but not inside it, which decides how
 * empty lines and odd counts come out. The last tests cover position, reopening, files that are
 * not open, and failed or interrupted reads. Reads move the shared TextInputFile forward, so the
 * order of calls is part of each expectation.
 */
#include "textio/field_reader.h"
#include "textio/field_reader_internal.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

// A text file in a scratch folder, opened for text input.
struct TextFixture {
  // Declared before the file, so it is destroyed after it.
  ScratchDir dir;
  std::unique_ptr<TextInputFile> file = std::make_unique<TextInputFile>();

  explicit TextFixture(const std::string& bytes) {
    const std::string path = dir.File("spectrum.txt");
    WriteFileBytes(path, bytes);
    // EXPECT, because gtest's ASSERT macros return from the function, which a constructor does not
    // allow. After a failed open the test goes on with a file that is not open.
    EXPECT_EQ(OpenTextInput(*file, path.c_str()), 0);
  }
  ~TextFixture() { CloseTextInput(*file); }
};

// The length sets the end, not a NUL, so a field holding a zero byte is compared whole.
std::string TextOf(const Field& field) { return std::string(field.text, static_cast<size_t>(field.length)); }

// Every field up to the end test, as the import would read them.
std::vector<std::string> FieldsUntilEnd(TextInputFile& file) {
  std::vector<std::string> fields;
  // The limit keeps a broken end test from looping forever. Since the test comes before the read,
  // a separator that ends the data adds no empty field.
  while (!AtEndOfFile(file) && fields.size() < 100) {
    Field field;
    ReadField(file, field);
    fields.push_back(TextOf(field));
  }
  return fields;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// 67 characters, the longest text a field holds. An opening quote does not count: of a quote and
// 70 blanks, the first field keeps 67, the other three are skipped as leading blanks, and the
// closing quote then opens a second, empty field.
const std::string kDigits67 = Repeat("1234567890", 6) + "1234567";

TEST(ReadField, SplitsTextIntoFields) {
  struct Case {
    std::string bytes;
    std::vector<std::string> fields;
  };
  // Literals are split after a hex escape when a hex digit follows, since the escape would
  // otherwise take it in. The case with a zero byte passes its length, 7, because a plain C string
  // would stop at that byte.
  const Case cases[] = {
      {"1 2", {"1", "2"}},
      {"1,2", {"1", "2"}},
      {"1 , 2", {"1", "2"}},
      {"1\t2", {"1", "2"}},
      {"1\n2", {"1", "2"}},
      {"1\r\n2", {"1", "2"}},
      {"1 \t \r\n \t2\t", {"1", "2"}},
      // commas and line ends after a field's own separator are empty fields
      {"1,,2", {"1", "", "2"}},
      {"1,\r\n2", {"1", "", "2"}},
      {"1 ,, 2", {"1", "", "2"}},
      {",1", {"", "1"}},
      {"\r\n1", {"", "1"}},
      {"1\n\n2", {"1", "", "2"}},
      // a lone CR is a line end; the character after it is handed back
      {"1\r2", {"1", "2"}},
      {"1\r 2", {"1", "2"}},
      {"1\r\r2", {"1", "", "2"}},
      {"1\r\r\n2", {"1", "2"}},
      {"1\r,2", {"1", "", "2"}},
      // quotes: open only at the start of a field, not stored, line ends still end
      {"\"1 2\"", {"1 2"}},
      {"\"a,b\"c d", {"a,bc", "e"}},
      {"1\"2\" 3", {"1\"2\"", "3"}},
      {"\"1\n2\"", {"1", "2\""}},
      {"\"1\r\n2", {"1", "2"}},
      {"\"\"\"x\"", {"x"}},
      {"\"\",1", {"", "1"}},
      {"\"\t5 \"", {"\t5 "}},
      // D and d become E and e unless an "&" came before them
      {"1d3 1D3 &H1D d&d", {"1e3", "1E3", "&H1D", "e&d"}},
      // every other byte is an ordinary character, a byte-order mark included
      {std::string("1\0\x80\xFF" "2 3", 7), {std::string("1\0\x80\xFF" "2", 5), "3"}},
      {"\xEF\xBB\xBF" "1 2", {"\xEF\xBB\xBF" "1", "2"}},
      // the length limit: the 68th character starts or separates the next field
      {kDigits67 + "890", {kDigits67, "890"}},
      {kDigits67 + " 5", {kDigits67, "5"}},
      {kDigits67 + ",5", {kDigits67, "5"}},
      {kDigits67 + "\r\n5", {kDigits67, "5"}},
      {kDigits67 + "\"x\"", {kDigits67, "x"}},
      {kDigits67.substr(1) + "\"x", {kDigits67.substr(1) + "\"", "x"}},
      {"\"" + std::string(70, ' ') + "\"", {std::string(67, ' '), ""}},
      // Ctrl-Z ends the data; nothing after it is delivered
      {"1 2\x1A" "3 4", {"1", "2"}},
      {"1 2\r\n\x1A" "3 4", {"1", "2"}},
      {"1\r\x1A" "2", {"1"}},
      {"\x1A" "1", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    TextFixture text(c.bytes);
    EXPECT_EQ(FieldsUntilEnd(*text.file), c.fields) << "bytes «" << c.bytes << "»";
    // Reading past the end must give an empty field, also where bytes remain behind a Ctrl-Z.
    Field after;
    ReadField(*text.file, after);
    EXPECT_EQ(after.length, 0);
  }
}

// A point or an exponent letter sets the mark, whether or not the text is a number: "D" alone
// does. An ampersand stops later characters from setting it but does not clear it, so ".&" keeps
// the mark and "5&." never gets it. The E of &H1E is thus not an exponent.
TEST(ReadField, SetsTheRealNumberMarkBeforeAnyAmpersand) {
  struct Case {
    const char* bytes;
    bool realMark;
  };
  const Case cases[] = {
      {"12", false}, {"1.5", true}, {"1e3", true}, {"1E3", true}, {"1d3", true}, {"D", true},
      {"&H1E", false}, {"&.5", false}, {"5&.", false}, {".&", true}, {"\"1.5\"", true}, {"", false},
  };
  for (const Case& c : cases) {
    TextFixture text(c.bytes);
    Field field;
    ReadField(*text.file, field);
    EXPECT_EQ(field.realMark, c.realMark) << "«" << c.bytes << "»";
  }
}

TEST(ReadSingleField, ConvertsEachField) {
  struct Case {
    std::string bytes;
    std::vector<uint32_t> bits;
  };
  // Bit patterns tell the two zeros apart: "-0" has no real mark and gives plain zero, while
  // "-0.0" and the underflowing "-1e-50" keep the sign. 16777217 lies half-way between two floats
  // and goes to the even one, 16777216; 1e39 becomes infinity.
  const Case cases[] = {
      {"1d3 1D3 &H1F &B101 &O17 &17 &X1 abc \"1 2\"",
       {0x447A0000, 0x447A0000, 0x41F80000, 0x40A00000, 0x41700000, 0x41700000, 0, 0, 0x3F800000}},
      {"0.5 16777217 1e39,,", {0x3F000000, 0x4B800000, 0x7F800000, 0}},
      {"-0 -0.0 -1e-50", {0x00000000, 0x80000000, 0x80000000}},
      {"\xEF\xBB\xBF" "5 6", {0, 0x40C00000}},
      // 70 digits: the first 67 are one value (123), the last 3 the next (456)
      {std::string(64, '0') + "123456", {0x42F60000, 0x43E40000}},
      {"1.2345678E-03 -4.5678901E+01\r\n", {0x3AA1D139, 0xC236B732}},
  };
  for (const Case& c : cases) {
    TextFixture text(c.bytes);
    std::vector<uint32_t> bits;
    while (!AtEndOfFile(*text.file) && bits.size() < 20)
      bits.push_back(std::bit_cast<uint32_t>(ReadSingleField(*text.file)));
    EXPECT_EQ(bits, c.bits) << "«" << c.bytes << "»";
  }
}

TEST(ReadInt32Field, ConvertsEachField) {
  TextFixture text(
      "20150816 072600 2.5 3.5 -2.5 1e3 1e10 99999999999 3000000000 &HFFFFFFFF &17 12abc,,");
  std::vector<int32_t> values;
  while (!AtEndOfFile(*text.file) && values.size() < 20) values.push_back(ReadInt32Field(*text.file));
  // Halves go to the even integer: 2.5 gives 2 and 3.5 gives 4. A real out of range gives
  // INT32_MIN, while 3000000000, without a real mark, wraps to 3000000000 - 2^32 = -1294967296.
  // The second of the closing commas is an empty field, hence the last 0.
  const std::vector<int32_t> expected{20150816, 72600, 2,  4, -2, 1000, INT32_MIN, -1, -1294967296,
                                      -1,       15,    12, 0};
  EXPECT_EQ(values, expected);
}

struct Pair {
  float x, y;
  // Compares bits, so 0 and -0 differ and a NaN equals itself.
  bool operator==(const Pair& other) const {
    return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(other.x) &&
           std::bit_cast<uint32_t>(y) == std::bit_cast<uint32_t>(other.y);
  }
};

std::ostream& operator<<(std::ostream& out, const Pair& pair) { return out << "(" << pair.x << ", " << pair.y << ")"; }

struct Imported {
  int32_t date = 0, time = 0;
  float spare1 = 0, spare2 = 0;
  std::vector<Pair> pairs;
};

// The header and the pairs as the import reads them: end test before each pair.
Imported Import(TextInputFile& file) {
  Imported result;
  result.date = ReadInt32Field(file);
  result.time = ReadInt32Field(file);
  result.spare1 = ReadSingleField(file);
  result.spare2 = ReadSingleField(file);
  while (!AtEndOfFile(file) && result.pairs.size() < 100) {
    Pair pair;
    // x has to be read before y, as each read consumes a field. If the data end between the two, y
    // reads as 0.
    pair.x = ReadSingleField(file);
    pair.y = ReadSingleField(file);
    result.pairs.push_back(pair);
  }
  return result;
}

TEST(AtEndOfFile, EndsThePairsWhereTheDataEnd) {
  const std::string header = "20150816 172600 0 0\r\n";
  const Pair p{1.5f, -2.5f}, zero{0.0f, 0.0f};
  struct Case {
    const char* name;
    std::string data;
    std::vector<Pair> pairs;
  };
  // An empty line is one empty field, hence half a pair. One left over gives x = 0 and y = 0 from
  // the end; two fill a single pair; three start a second. Between data lines it shifts the
  // values: 1 2, empty, 3 4 becomes (1, 2), (0, 3), (4, 0). Blanks directly after a value belong
  // to its separator, but blanks after the final line end count as one more empty field.
  const Case cases[] = {
      {"final CR LF", "1.5 -2.5\r\n", {p}},
      {"final LF", "1.5 -2.5\n", {p}},
      {"no final line end", "1.5 -2.5", {p}},
      {"blanks after the last value", "1.5 -2.5 \t ", {p}},
      {"blanks before the final line end", "1.5 -2.5  \r\n", {p}},
      {"comma separated", "1.5,-2.5\r\n", {p}},
      {"one empty line", "1.5 -2.5\r\n\r\n", {p, zero}},
      {"two empty lines", "1.5 -2.5\r\n\r\n\r\n", {p, zero}},
      {"three empty lines", "1.5 -2.5\r\n\r\n\r\n\r\n", {p, zero, zero}},
      {"a line of blanks", "1.5 -2.5\r\n    \r\n", {p, zero}},
      {"blanks after the final line end", "1.5 -2.5\r\n  ", {p, zero}},
      {"odd value count", "1 2 3\r\n", {{1, 2}, {3, 0}}},
      {"Ctrl-Z after the last value", "1.5 -2.5\x1A", {p}},
      {"Ctrl-Z after the final line end", "1.5 -2.5\r\n\x1A", {p}},
      {"data after Ctrl-Z", "1.5 -2.5\r\n\x1A" "3 4\r\n", {p}},
      {"line end after Ctrl-Z", "1.5 -2.5\x1A\r\n", {p}},
      {"lone CR at the end", "1.5 -2.5\r", {p}},
      {"empty line between data lines", "1 2\r\n\r\n3 4\r\n", {{1, 2}, {0, 3}, {4, 0}}},
      {"only the header", "", {}},
  };
  for (const Case& c : cases) {
    TextFixture text(header + c.data);
    const Imported imported = Import(*text.file);
    EXPECT_EQ(imported.date, 20150816) << c.name;
    EXPECT_EQ(imported.time, 172600) << c.name;
    EXPECT_EQ(imported.pairs, c.pairs) << c.name;
  }
}

// Fields are taken by count, not by line, so a short header draws on the next line.
TEST(AtEndOfFile, HeaderOfTwoNumbersTakesTheFirstPairAsSpares) {
  TextFixture text("20150816 172600\r\n1 2\r\n3 4\r\n");
  const Imported imported = Import(*text.file);
  EXPECT_EQ(imported.spare1, 1.0f);
  EXPECT_EQ(imported.spare2, 2.0f);
  EXPECT_EQ(imported.pairs, (std::vector<Pair>{{3, 4}}));
}

TEST(TextInput, CountsFileBytesInSizeAndPosition) {
  TextFixture text("1\r\n22\x1Azz");
  // The size includes the Ctrl-Z and the two bytes behind it.
  EXPECT_EQ(TextInputSize(*text.file), 8);
  EXPECT_EQ(ReadInt32Field(*text.file), 1);
  EXPECT_EQ(TextReadPosition(*text.file), 3);  // the CR LF pair counts two bytes
  EXPECT_FALSE(AtEndOfFile(*text.file));
  EXPECT_EQ(ReadInt32Field(*text.file), 22);
  EXPECT_EQ(TextReadPosition(*text.file), 5);  // at the Ctrl-Z, which is never delivered
  EXPECT_TRUE(AtEndOfFile(*text.file));
  EXPECT_EQ(ReadInt32Field(*text.file), 0);
  // A read at the end leaves the position where it was.
  EXPECT_EQ(TextReadPosition(*text.file), 5);
}

TEST(TextInput, ReopeningStartsAfreshAtTheNewFile) {
  TextFixture text("1 2 3");
  EXPECT_EQ(ReadInt32Field(*text.file), 1);
  const std::string other = text.dir.File("other.txt");
  WriteFileBytes(other, "7 8");
  // The object is still open with "2 3" unread; none of that may appear before the 7.
  ASSERT_EQ(OpenTextInput(*text.file, other.c_str()), 0);
  EXPECT_EQ(TextInputSize(*text.file), 3);
  EXPECT_EQ(ReadInt32Field(*text.file), 7);
  EXPECT_EQ(ReadInt32Field(*text.file), 8);
  EXPECT_TRUE(AtEndOfFile(*text.file));
}

// The end test is repeated after the reads, which must not change the state. Comparing the float's
// bits rules out -0.
void ExpectReadsAsNotOpen(TextInputFile& file) {
  EXPECT_TRUE(AtEndOfFile(file));
  Field field;
  ReadField(file, field);
  EXPECT_EQ(field.length, 0);
  EXPECT_EQ(ReadInt32Field(file), 0);
  EXPECT_EQ(std::bit_cast<uint32_t>(ReadSingleField(file)), 0u);
  EXPECT_TRUE(AtEndOfFile(file));
}

TEST(TextInput, NotOpenFileReadsEmptyFields) {
  auto file = std::make_unique<TextInputFile>();
  ExpectReadsAsNotOpen(*file);

  ScratchDir dir;
  WriteFileBytes(dir.File("a.txt"), "5 6");
  ASSERT_EQ(OpenTextInput(*file, dir.File("a.txt").c_str()), 0);
  // Closed with both values unread, so anything buffered must no longer be delivered.
  CloseTextInput(*file);
  EXPECT_FALSE(TextInputIsOpen(*file));
  ExpectReadsAsNotOpen(*file);
}

TEST(TextInput, FailedOpeningLeavesTheFileNotOpen) {
  ScratchDir dir;
  auto file = std::make_unique<TextInputFile>();
  EXPECT_EQ(OpenTextInput(*file, dir.File("missing.txt").c_str()), ENOENT);
  EXPECT_FALSE(TextInputIsOpen(*file));
  // The import does not check the opening: a missing file must give a zero header and no pairs.
  const Imported missing = Import(*file);
  EXPECT_EQ(missing.date, 0);
  EXPECT_EQ(missing.time, 0);
  EXPECT_EQ(std::bit_cast<uint32_t>(missing.spare1), 0u);
  EXPECT_EQ(std::bit_cast<uint32_t>(missing.spare2), 0u);
  EXPECT_TRUE(missing.pairs.empty());

  // On Linux, open(2) for reading accepts a directory and only read(2) fails, yet the error is
  // expected from the opening here.
  EXPECT_EQ(OpenTextInput(*file, dir.path.c_str()), EISDIR);
  EXPECT_FALSE(TextInputIsOpen(*file));
  ExpectReadsAsNotOpen(*file);
}

TEST(TextInput, ReadErrorEndsTheDataAndKeepsItsErrno) {
  // Reading this file at offset 0 fails with EIO: address 0 is not mapped.
  auto file = std::make_unique<TextInputFile>();
  // Opening succeeds; the error first shows in the read, where it looks like the end of the data
  // unless TextInputError is asked.
  ASSERT_EQ(OpenTextInput(*file, "/proc/self/mem"), 0);
  Field field;
  ReadField(*file, field);
  EXPECT_EQ(field.length, 0);
  EXPECT_EQ(TextInputError(*file), EIO);
  EXPECT_TRUE(AtEndOfFile(*file));
  CloseTextInput(*file);
  // Closing keeps the error, so a caller may ask after the file is closed.
  EXPECT_EQ(TextInputError(*file), EIO);
}

// Does nothing but has to exist: the default action of SIGUSR1 ends the process, and an ignored
// signal would not interrupt the read.
void IgnoreSignal(int) {}

TEST(TextInput, InterruptedReadIsRetried) {
  ScratchDir dir;
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct sigaction action {};
  struct sigaction previous {};
  action.sa_handler = IgnoreSignal;  // no SA_RESTART: a blocked read(2) fails with EINTR
  sigemptyset(&action.sa_mask);
  // Installed before the writer starts, so the signal cannot meet the default action.
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  // Taken here because inside the lambda pthread_self would name the writer.
  const pthread_t reader = pthread_self();
  // A second thread is needed, as a blocking open of a FIFO waits until the other end is opened
  // too.
  std::thread writer([&] {
    int fd = open(fifo.c_str(), O_WRONLY);
    usleep(100000);  // let the reader block in read(2)
    pthread_kill(reader, SIGUSR1);
    // Leaves time for the retried read to block again before data arrive.
    usleep(50000);
    EXPECT_EQ(write(fd, "7 8", 3), 3);
    // Closing ends the data; without it the reader would wait for a separator after the 8.
    close(fd);
  });
  auto file = std::make_unique<TextInputFile>();
  ASSERT_EQ(OpenTextInput(*file, fifo.c_str()), 0);
  EXPECT_EQ(ReadInt32Field(*file), 7);
  EXPECT_EQ(ReadInt32Field(*file), 8);
  EXPECT_EQ(TextInputError(*file), 0);
  // Joined before the old handler is restored, so that no signal is still to come.
  writer.join();
  CloseTextInput(*file);
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
