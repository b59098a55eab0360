// Fuzzes the field reader and its conversions. The input bytes are a text
// file; it is read with the streaming reader (fast in-buffer path and all)
// and with the plain in-memory model written straight from the rules, and
// every field's text, mark, converted values and every end test must agree.
// The first input byte picks which typed read is used for each field (or
// the bulk read of single fields) and how many bytes each read(2) may
// bring, so buffer edges are exercised too. The start of the input is also
// given straight to the fast conversion of plain numbers, which must agree
// with the reference wherever it takes the text.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "textio/field_reader.h"
#include "textio/field_reference.h"
#include "textio/text_to_number.h"
#include "textio/text_to_number_internal.h"
#include "textio/text_span.h"

namespace {

const char* ScratchFile() {
  static char path[4096] = "";
  if (path[0] == '\0') {
    const char* base = std::getenv("TMPDIR");
    std::snprintf(path, sizeof path, "%s/s2i-field-fuzz-%ld.txt", base && *base ? base : "/tmp",
                  static_cast<long>(getpid()));
  }
  return path;
}

void Check(bool ok, const char* what, int fieldIndex) {
  if (ok) return;
  std::fprintf(stderr, "field %d: %s differs from the reference\n", fieldIndex, what);
  std::abort();
}

TextInputFile gFile;

// The fast conversion on the first bytes of text, followed by blanks.
void CheckPlainNumber(const std::string& text) {
  unsigned char padded[64 + kPlainNumberReadAhead];
  std::memset(padded, ' ', sizeof padded);
  const size_t length = text.size() < 64 ? text.size() : 64;
  std::memcpy(padded, text.data(), length);
  const unsigned char* end = nullptr;
  float value = 0.0f;
  if (!PlainNumberToSingle(padded, end, value)) return;
  ReferenceInput number;
  number.bytes.assign(reinterpret_cast<const char*>(padded), static_cast<size_t>(end - padded));
  Check(std::bit_cast<uint32_t>(value) == std::bit_cast<uint32_t>(ReferenceSingle(ReferenceReadField(number))),
        "plain number", -1);
}

// The printed forms' conversion, and the general one behind it, on the
// same bytes.
void CheckPrintedNumber(const std::string& text) {
  unsigned char padded[64 + kPrintedNumberReadAhead];
  std::memset(padded, ' ', sizeof padded);
  const size_t length = text.size() < 64 ? text.size() : 64;
  std::memcpy(padded, text.data(), length);
  float value = 0.0f;
  float generally = 0.0f;
  const unsigned taken = PrintedNumberToSingle(padded, value);
  Check(ExponentFormToSingle(padded, generally) == taken, "printed form's length", -1);
  // The reading by the shape of "%.NE" takes the text for its N alone,
  // with the same value.
  const unsigned signLength = padded[0] == '-' || padded[0] == '+' ? 1 : 0;
  unsigned shapedLengths[10] = {};
  float shapedValues[10] = {};
  for (unsigned n = 1; n <= 9; ++n) {
    shapedLengths[n] = SameShapeFormToSingle(padded, n, shapedValues[n]);
    Check(shapedLengths[n] == 0 || (shapedLengths[n] == taken && taken == signLength + n + 6), "shaped length", -1);
  }
  if (taken == 0) return;
  ReferenceInput number;
  number.bytes.assign(reinterpret_cast<const char*>(padded), taken);
  const uint32_t expected = std::bit_cast<uint32_t>(ReferenceSingle(ReferenceReadField(number)));
  Check(std::bit_cast<uint32_t>(value) == expected && std::bit_cast<uint32_t>(generally) == expected, "printed number",
        -1);
  for (unsigned n = 1; n <= 9; ++n) {
    if (shapedLengths[n] != 0) Check(std::bit_cast<uint32_t>(shapedValues[n]) == expected, "shaped number", -1);
  }
}

// The fixed forms' conversion on the same bytes.
void CheckFixedNumber(const std::string& text) {
  unsigned char padded[64 + kPrintedNumberReadAhead];
  std::memset(padded, ' ', sizeof padded);
  const size_t length = text.size() < 64 ? text.size() : 64;
  std::memcpy(padded, text.data(), length);
  float value = 0.0f;
  const unsigned taken = FixedFormToSingle(padded, value);
  if (taken == 0) return;
  ReferenceInput number;
  number.bytes.assign(reinterpret_cast<const char*>(padded), taken);
  Check(std::bit_cast<uint32_t>(value) == std::bit_cast<uint32_t>(ReferenceSingle(ReferenceReadField(number))),
        "fixed number", -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckPlainNumber(text);
  CheckPrintedNumber(text);
  CheckFixedNumber(text);

  int fd = open(ScratchFile(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || close(fd) != 0) {
    std::abort();
  }
  if (OpenTextInput(gFile, ScratchFile()) != 0) std::abort();
  // Small reads put field ends, CR LF pairs and Ctrl-Z on buffer edges.
  const size_t readSizes[] = {1, 2, 3, 7, 16, 64, 4096, kTextBufferSize};
  gFile.readSize = readSizes[selector & 7];

  ReferenceInput reference;
  reference.bytes = text;
  if ((selector >> 6) == 3) {
    // The bulk read of single fields, in batches of one to seven.
    float values[7];
    for (int batch = 0; batch < 100000; ++batch) {
      const size_t capacity = 1 + static_cast<size_t>(batch % 7);
      const size_t count = ReadSingleFields(gFile, values, capacity);
      size_t expected = 0;
      for (; expected < capacity && !ReferenceAtEnd(reference); ++expected) {
        Check(expected < count, "bulk count", batch);
        Check(std::bit_cast<uint32_t>(values[expected]) ==
                  std::bit_cast<uint32_t>(ReferenceSingle(ReferenceReadField(reference))),
              "bulk value", batch);
      }
      Check(count == expected, "bulk count", batch);
      Check(gFile.position == static_cast<int64_t>(reference.next), "bulk position", batch);
      if (count < capacity) break;
    }
    Check(AtEndOfFile(gFile), "bulk end test", -1);
    CloseTextInput(gFile);
    Check(gFile.error == 0, "read error", -1);
    return 0;
  }
  for (int index = 0; index < 100000; ++index) {
    bool atEnd = AtEndOfFile(gFile);
    Check(atEnd == ReferenceAtEnd(reference), "end test", index);
    if (atEnd && ((selector >> 3) & 1)) break;  // sometimes also read past the end

    ReferenceField expected = ReferenceReadField(reference);
    switch (((selector >> 4) + index) & 3) {
      case 0: {
        Field field;
        ReadField(gFile, field);
        Check(std::string(field.text, field.length) == expected.text, "text", index);
        Check(field.realMark == expected.realMark, "real-number mark", index);
        Check(FieldToInt32(field) == ReferenceInt32(expected), "integer value", index);
        Check(std::bit_cast<uint32_t>(FieldToSingle(field)) == std::bit_cast<uint32_t>(ReferenceSingle(expected)),
              "single value", index);
        double got = TextToDouble(field.text, field.length);
        double want = ReferenceTextToDouble(expected.text);
        Check(std::memcmp(&got, &want, sizeof got) == 0, "double value", index);
        break;
      }
      case 1:
        Check(ReadInt32Field(gFile) == ReferenceInt32(expected), "integer field", index);
        break;
      default:
        Check(std::bit_cast<uint32_t>(ReadSingleField(gFile)) == std::bit_cast<uint32_t>(ReferenceSingle(expected)),
              "single field", index);
        break;
    }
    if (atEnd) break;
  }
  CloseTextInput(gFile);
  Check(gFile.error == 0, "read error", -1);
  return 0;
}
