// The fast reads: fields split and converted in place in the read buffer.
// A read first tries the field in place, when the buffer holds the whole
// field, its separator and the character after it and none of them needs
// the literal path (quotes, a CR at the end of the buffer, Ctrl-Z, fields
// near the end of the buffer or of the data); else the literal reader of
// field_literal.cpp reads it. Each leaves exactly the state the literal
// reader would leave. ReadSingleField first tries the printed exponent
// forms ("%.7E", "%.9E", "4.914519E-04"), whose shape alone shows where the
// field ends, so that it is split and converted in one step, then any plain
// number of up to 19 digits. ReadSingleFields reads runs of
// such fields one after another, writing the reader's state back once per
// run; a run that keeps to one "%.NE" form reads it by its shape, whose
// length the sign alone gives, so that no field's start waits for the
// conversion of the field before.
#include "textio/field_reader.h"

#include <cstddef>
#include <cstring>

#include "textio/field_reader_internal.h"
#include "textio/field_scan.h"
#include "textio/text_to_number.h"
#include "textio/text_to_number_internal.h"
#include "textio/text_source.h"

namespace {

// Character classes of the fast path.
enum : unsigned char {
  kEndsField = 1,  // blank, tab, comma, LF, CR, Ctrl-Z
  kMarkChar = 2,   // . E e D d
  kAmpersand = 4,
};

struct ClassTable {
  unsigned char of[256];
};

constexpr ClassTable MakeClassTable() {
  ClassTable table{};
  const char ends[] = " \t,\n\r\x1A";
  const char marks[] = ".EeDd";
  for (int i = 0; ends[i] != 0; ++i) table.of[static_cast<unsigned char>(ends[i])] = kEndsField;
  for (int i = 0; marks[i] != 0; ++i) table.of[static_cast<unsigned char>(marks[i])] = kMarkChar;
  table.of[static_cast<unsigned char>('&')] = kAmpersand;
  return table;
}

// Used by the portable scanner; the SSE2 one classifies whole blocks.
[[maybe_unused]] constexpr ClassTable kClass = MakeClassTable();

#if defined(__SSE2__)

// Bit i of each mask tells what p[i] is, for 16 bytes.
struct BlockClasses {
  unsigned ends;   // blank, tab, comma, LF, CR, Ctrl-Z
  unsigned marks;  // . E e D d
  unsigned ampersands;
};

BlockClasses ClassifyBlock(const unsigned char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  auto equal = [&](char c) { return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c)); };
  const __m128i ends = _mm_or_si128(
      _mm_or_si128(_mm_or_si128(equal(' '), equal('\t')), _mm_or_si128(equal(','), equal('\n'))),
      _mm_or_si128(equal('\r'), equal('\x1A')));
  const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));  // E e -> e, D d -> d
  const __m128i marks = _mm_or_si128(
      equal('.'), _mm_or_si128(_mm_cmpeq_epi8(folded, _mm_set1_epi8('e')), _mm_cmpeq_epi8(folded, _mm_set1_epi8('d'))));
  return {static_cast<unsigned>(_mm_movemask_epi8(ends)), static_cast<unsigned>(_mm_movemask_epi8(marks)),
          static_cast<unsigned>(_mm_movemask_epi8(equal('&')))};
}

// The length of the field starting at p (up to the first blank, tab, comma,
// line end or Ctrl-Z, at most 67) and its real-number mark (a mark
// character before the first "&"). Reads up to kScanWindow bytes.
void ScanFieldCharacters(const unsigned char* p, size_t& length, bool& realMark) {
  realMark = false;
  bool based = false;
  for (size_t offset = 0;; offset += 16) {
    const BlockClasses block = ClassifyBlock(p + offset);
    size_t count = block.ends != 0 ? static_cast<size_t>(__builtin_ctz(block.ends)) : 16;
    const bool last = block.ends != 0 || offset + count >= static_cast<size_t>(kMaxFieldLength);
    if (offset + count > static_cast<size_t>(kMaxFieldLength)) count = kMaxFieldLength - offset;
    if (!based) {
      const unsigned inField = count == 16 ? 0xFFFFu : (1u << count) - 1;
      const unsigned ampersands = block.ampersands & inField;
      const unsigned beforeAmpersand = ampersands != 0 ? (ampersands & (0u - ampersands)) - 1 : inField;
      if (block.marks & beforeAmpersand) realMark = true;
      based = ampersands != 0;
    }
    if (last) {
      length = offset + count;
      return;
    }
  }
}

#else

void ScanFieldCharacters(const unsigned char* p, size_t& length, bool& realMark) {
  realMark = false;
  bool based = false;
  size_t n = 0;
  for (; n < static_cast<size_t>(kMaxFieldLength); ++n) {
    const unsigned char kind = kClass.of[p[n]];
    if (kind == kEndsField) break;
    if (kind == kAmpersand) {
      based = true;
    } else if (kind == kMarkChar && !based) {
      realMark = true;
    }
  }
  length = n;
}

#endif

// A field found in the buffer: its raw characters ("D"/"d" not yet turned
// into "E"/"e") and its real-number mark.
struct BufferField {
  const unsigned char* text;
  size_t length;
  bool realMark;
};

// Splits the next field in place and consumes it with its separator.
// Returns false, changing nothing, when the buffer does not hold it all or
// it needs the literal path (a leading quote, Ctrl-Z, CR CR). A character
// handed back by the previous field is re-read in place.
bool ScanFieldInBuffer(TextInputFile& file, BufferField& found) {
  BufferPosition start;
  if (!BufferReadStart(file, start)) return false;
  const unsigned char* const end = file.buffer + file.bufferEnd;
  const unsigned char* p = start.at;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (end - p < kScanWindow) return false;
  if (*p == '"') return false;

  size_t length;
  bool realMark;
  ScanFieldCharacters(p, length, realMark);
  BufferPosition next;
  if (!SeparatorEnd(p + length, end, next)) return false;
  ContinueAt(file, next);
  found.text = p;
  found.length = length;
  found.realMark = realMark;
  return true;
}

// Consumes the separator after a number converted in place that ends at q.
// False, changing nothing, when the field goes on after the number or the
// separator cannot be read in place.
inline bool TakeConverted(TextInputFile& file, const unsigned char* q, const unsigned char* end) {
  BufferPosition next;
  if (!NumberSeparatorEnd(q, end, next)) return false;
  ContinueAt(file, next);
  return true;
}

// ReadSingleField for every field that does not start right at the read
// position with a printed exponent form: the exponent forms after blanks
// and the fixed forms, plain numbers converted in place, then any field
// found in the buffer, then the literal path.
[[gnu::noinline]] float ReadSingleFieldGenerally(TextInputFile& file) {
  BufferPosition start;
  if (BufferReadStart(file, start)) {
    const unsigned char* const end = file.buffer + file.bufferEnd;
    const unsigned char* p = start.at;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const ptrdiff_t room = end - p;
    if (room >= static_cast<ptrdiff_t>(kPrintedNumberReadAhead)) {
      // The exponent forms after blanks (right at the start ReadSingleField
      // has tried them), then the fixed forms.
      float value;
      unsigned length = p != start.at ? PrintedNumberToSingle(p, value) : 0;
      if (length == 0) length = FixedFormToSingle(p, value);
      if (length != 0 && TakeConverted(file, p + length, end)) return value;
    }
    if (room >= kScanWindow) {
      // Any other plain number of up to 19 digits.
      const unsigned char* numberEnd;
      float value;
      if (PlainNumberToSingle(p, numberEnd, value) && TakeConverted(file, numberEnd, end)) return value;
    }
  }
  BufferField found;
  if (ScanFieldInBuffer(file, found)) {
    return FieldTextToSingle(reinterpret_cast<const char*>(found.text), found.length, found.realMark);
  }
  Field field;
  ReadFieldLiteral(file, field);
  return FieldToSingle(field);
}

}  // namespace

void ReadField(TextInputFile& file, Field& field) {
  BufferField found;
  if (!ScanFieldInBuffer(file, found)) {
    ReadFieldLiteral(file, field);
    return;
  }
  bool based = false;
  for (size_t i = 0; i < found.length; ++i) {
    char c = static_cast<char>(found.text[i]);
    if (c == '&') {
      based = true;
    } else if (!based && (c == 'D' || c == 'd')) {
      c = c == 'D' ? 'E' : 'e';
    }
    field.text[i] = c;
  }
  field.length = static_cast<int>(found.length);
  field.realMark = found.realMark;
}

int32_t ReadInt32Field(TextInputFile& file) {
  Field field;
  ReadField(file, field);
  return FieldToInt32(field);
}

float ReadSingleField(TextInputFile& file) {
  // Most fields of a spectrum text: the common printed form right at the
  // read position, whose shape proves where the field ends, and its
  // separator, all within the buffer.
  BufferPosition start;
  if (BufferReadStart(file, start)) {
    const unsigned char* const end = file.buffer + file.bufferEnd;
    if (end - start.at >= static_cast<ptrdiff_t>(kPrintedNumberReadAhead)) {
      float value;
      const unsigned length = PrintedNumberToSingle(start.at, value);
      if (length != 0 && TakeConverted(file, start.at + length, end)) return value;
    }
  }
  return ReadSingleFieldGenerally(file);
}

namespace {

// The forms of the printed run: "%.NE" for one N by its shape (at first
// "%.7E", then the N of the fields before), the exponent forms, the fixed
// forms.
enum : int { kSameShapeForm, kExponentForm, kFixedForm };

unsigned ConvertInForm(int form, unsigned fraction, const unsigned char* text, float& value) {
  if (form == kSameShapeForm) {
    return fraction == 7 ? SevenDigitFormToSingle(text, value) : SameShapeFormToSingle(text, fraction, value);
  }
  if (form == kExponentForm) return ExponentFormToSingle(text, value);
  return FixedFormToSingle(text, value);
}

// Fields in a row in the exponent forms before the run reads the fields
// after them by the shape of the last; four times as many after each time
// a shape did not hold.
constexpr int kSameShapeRow = 4;
constexpr int kSameShapeRowLimit = 1 << 20;

// The leading run of ReadSingleFields: fields in the printed exponent forms
// or the short fixed forms right at the read position, each followed by one
// blank or tab and the next field's first character, by a comma and that
// character, or by CR LF, for as long as the buffer holds the forms'
// read-ahead. Stops before anything else, leaving it to the runs and reads
// below.
size_t ReadPrintedRun(TextInputFile& file, float* out, size_t capacity) {
  BufferPosition start;
  if (!BufferReadStart(file, start)) return 0;
  // The position as two plain values, which the loop keeps in registers.
  const unsigned char* origin = start.at;
  bool handedBack = start.handedBack;
  const unsigned char* const end = file.buffer + file.bufferEnd;
  const int64_t bufferOffset = BufferOffset(file);
  int form = kSameShapeForm;
  unsigned fraction = 7;  // the N of the last "%.NE" field
  int exponentRow = 0;    // fields in a row in the exponent forms
  int sameShapeNeeded = kSameShapeRow;
  size_t count = 0;
  while (count < capacity && end - origin >= static_cast<ptrdiff_t>(kPrintedNumberReadAhead)) {
    // The end test: never with a character handed back; otherwise at the
    // file's size (a Ctrl-Z fails every form).
    if (!handedBack && bufferOffset + (origin - file.buffer) >= file.size) break;
    // The previous field's form first: a text mostly keeps to one.
    // A failure is a branch, never a selection: the next field's start must
    // not wait for the checks of this one's shape.
    float value;
    unsigned length = ConvertInForm(form, fraction, origin, value);
    if (__builtin_expect(length == 0, 0)) {
      // The other forms: after the shape, the exponent forms (which take
      // every "%.NE") and the fixed ones; after the fixed forms the shape
      // first, as a text that leaves its form for a field mostly comes back
      // to it. A shape that gives way to another exponent form is taken up
      // again only after a longer row.
      if (form == kFixedForm) {
        length = ConvertInForm(kSameShapeForm, fraction, origin, value);
        form = kSameShapeForm;
      }
      if (length == 0 && form == kSameShapeForm) {
        length = ExponentFormToSingle(origin, value);
        form = kExponentForm;
        if (length != 0 && sameShapeNeeded < kSameShapeRowLimit) sameShapeNeeded *= 4;
      }
      if (length == 0) {
        length = FixedFormToSingle(origin, value);
        form = kFixedForm;
      }
      if (length == 0) break;
    }
    if (form == kExponentForm && ++exponentRow >= sameShapeNeeded) {
      // After a row of exponent forms, the shape of this field's "%.NE"
      // for the fields after it.
      exponentRow = 0;
      const unsigned signLength = (origin[0] == '-') | (origin[0] == '+');
      const unsigned digitsAfterPoint = length - signLength - 6;
      if (origin[signLength + 1] == '.' && digitsAfterPoint - 1 < 9) {
        fraction = digitsAfterPoint;
        form = kSameShapeForm;
      }
    }
    const unsigned char* const q = origin + length;
    // The separators of printed texts, tried in place; anything else ends
    // the run.
    if ((q[0] == ' ' || q[0] == '\t') && !EndsFieldOrData(q[1])) {
      origin = q + 1;
      handedBack = true;
    } else if (q[0] == '\r' && q[1] == '\n') {
      origin = q + 2;
      handedBack = false;
    } else if (q[0] == ',' && !EndsFieldOrData(q[1])) {
      origin = q + 1;
      handedBack = false;
    } else {
      break;
    }
    out[count++] = value;
  }
  if (count != 0) ContinueAt(file, {origin, handedBack});
  return count;
}

// The run of ReadSingleFields that follows: plain numbers of up to 19
// digits that end where their field ends, each with its separator, for as
// long as the buffer holds the conversions' read-ahead. Stops before
// anything else, and after three fields in a row in the printed form, which
// the run above reads faster.
size_t ReadPlainRun(TextInputFile& file, float* out, size_t capacity) {
  BufferPosition start;
  if (!BufferReadStart(file, start)) return 0;
  const unsigned char* origin = start.at;  // as in the run above
  bool handedBack = start.handedBack;
  const unsigned char* const end = file.buffer + file.bufferEnd;
  const int64_t bufferOffset = BufferOffset(file);
  int printedInRow = 0;
  size_t count = 0;
  while (count < capacity && end - origin >= kScanWindow) {
    // The end test, as in the run above.
    if (!handedBack && bufferOffset + (origin - file.buffer) >= file.size) break;
    const unsigned char* p = origin;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (end - p < kScanWindow) break;
    // The field's end is found apart from the conversion, which then only
    // has to agree: the next field's start waits for that scan alone.
    float value;
    const unsigned char* const q = p + NumberFieldLength(p);
    const unsigned char* numberEnd;
    if (!PlainNumberToSingle(p, numberEnd, value) || numberEnd != q) break;
    // The printed forms: one digit, a point or none, two exponent digits.
    const unsigned char* const s = p + ((*p == '-') | (*p == '+'));
    const ptrdiff_t digitsAndExponent = q - s;
    const bool printed = digitsAndExponent >= 5 && digitsAndExponent <= 15 && (s[1] == '.' || digitsAndExponent == 5) &&
                         ((q[-4] | 0x20) == 'e' || (q[-4] | 0x20) == 'd') && (q[-3] == '+' || q[-3] == '-');
    printedInRow = printed ? printedInRow + 1 : 0;
    // The separator: one blank and the next field's first character, handed
    // back in place, or CR LF, first; then the general rules.
    if (q[0] == ' ' && !EndsFieldOrData(q[1])) {
      origin = q + 1;
      handedBack = true;
    } else if (q[0] == '\r' && q[1] == '\n') {
      origin = q + 2;
      handedBack = false;
    } else {
      BufferPosition next;
      if (!EndsField(q[0]) || !AnySeparatorEnd(q, end, next)) break;  // the field goes on after the number
      origin = next.at;
      handedBack = next.handedBack;
    }
    out[count++] = value;
    if (printedInRow == 3) break;
  }
  if (count != 0) ContinueAt(file, {origin, handedBack});
  return count;
}

}  // namespace

size_t ReadSingleFields(TextInputFile& file, float* out, size_t capacity) {
  size_t count = 0;
  while (count < capacity) {
    const size_t before = count;
    count += ReadPrintedRun(file, out + count, capacity - count);
    count += ReadPlainRun(file, out + count, capacity - count);
    if (count == capacity || AtEndOfFile(file)) break;
    if (count == before) out[count++] = ReadSingleField(file);
  }
  return count;
}
