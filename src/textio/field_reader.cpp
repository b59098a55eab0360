// Text input files and the free-format field reader.
//
// Characters come from a buffer inside the TextInputFile, refilled by
// read(2), so memory stays constant whatever the file's size. ReadField has
// two paths: a fast one that splits a field directly in the buffer when no
// special case can arise within it, and the literal character-by-character
// path for everything else (quotes, a CR at the end of the buffer, Ctrl-Z,
// fields near the end of the buffer or of the data). The fast path leaves
// exactly the state the literal one would leave. ReadSingleField first
// tries the printed exponent forms ("%.7E", "%.9E", "4.914519E-04"), whose
// shape alone shows where the field ends, so that it is split and converted
// in one step, then any plain number of up to 19 digits.
#include "textio/field_reader.h"
#include "textio/text_span.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "system/input_file.h"
#include "textio/field_reader_internal.h"
#include "textio/number_parse.h"
#include "textio/number_parse_internal.h"

namespace {

constexpr int kEndOfData = -1;
constexpr unsigned char kStopByte = 0x1A;  // Ctrl-Z ends the data

void ResetReadState(TextInputFile& file) {
  file.fd = -1;
  file.size = 0;
  file.stream = false;
  file.position = 0;
  file.endReached = false;
  file.drained = false;
  file.pushedCount = 0;
  file.pushedInBuffer = false;
  file.lastFromBuffer = false;
  file.readSize = kTextBufferSize;
  file.ownsFd = true;
  file.readOffset = 0;
  file.readLimit = INT64_MAX;
  file.bufferStart = 0;
  file.bufferEnd = 0;
}

// Reads the next block into the empty buffer. False when no byte came: the
// end of the file, or a read error, whose errno is kept.
bool Refill(TextInputFile& file) {
  if (file.drained || file.fd < 0) return false;
  size_t request = file.readSize;
  if (request == 0) request = 1;
  if (request > kTextBufferSize) request = kTextBufferSize;
  if (!file.ownsFd) {
    const int64_t left = file.readLimit - file.readOffset;
    if (left <= 0) {
      file.drained = true;
      return false;
    }
    if (static_cast<int64_t>(request) > left) request = static_cast<size_t>(left);
  }
  size_t got = 0;
  const int failure = file.ownsFd ? ReadInputNext(file.fd, file.buffer, request, got)
                                  : ReadInputAt(file.fd, file.buffer, request, file.readOffset, got);
  if (got > 0) {
    file.bufferStart = 0;
    file.bufferEnd = got;
    file.readOffset += static_cast<int64_t>(got);
    return true;
  }
  if (failure != 0) {
    file.error = failure;
  } else if (!file.stream && file.readOffset < (file.ownsFd ? file.size : file.readLimit)) {
    file.error = kErrorInputChanged;  // the file is shorter than it was at opening
  }
  file.drained = true;
  return false;
}

// The character source: a handed-back character first, then the file's
// bytes with CR LF read as LF, ending at a Ctrl-Z or the end of the file.
int RequestChar(TextInputFile& file) {
  if (file.pushedCount > 0) {
    file.lastFromBuffer = file.pushedInBuffer;
    file.pushedInBuffer = false;
    return file.pushed[--file.pushedCount];
  }
  if (file.endReached) return kEndOfData;
  if (file.bufferStart == file.bufferEnd && !Refill(file)) {
    file.endReached = true;
    return kEndOfData;
  }
  const unsigned char byte = file.buffer[file.bufferStart];
  if (byte == kStopByte) {
    file.endReached = true;
    return kEndOfData;
  }
  ++file.bufferStart;
  ++file.position;
  if (byte != '\r') {
    file.lastFromBuffer = true;
    return byte;
  }
  file.lastFromBuffer = false;
  if (file.bufferStart == file.bufferEnd) Refill(file);
  if (file.bufferStart < file.bufferEnd && file.buffer[file.bufferStart] == '\n') {
    ++file.bufferStart;
    ++file.position;
    return '\n';
  }
  return '\r';
}

void HandBack(TextInputFile& file, int c) {
  if (file.pushedCount == static_cast<int>(sizeof file.pushed)) return;
  file.pushed[file.pushedCount++] = static_cast<unsigned char>(c);
  file.pushedInBuffer = file.pushedCount == 1 && file.lastFromBuffer;
}

// After a CR that ended a field: an LF is consumed with it, any other
// character is handed back.
void FinishCarriageReturn(TextInputFile& file) {
  int c = RequestChar(file);
  if (c != '\n' && c != kEndOfData) HandBack(file, c);
}

bool IsBlank(int c) { return c == ' ' || c == '\t'; }

// Blank, tab, comma, LF or CR: the characters that end a field outside a
// quoted part (Ctrl-Z aside, which the literal path handles).
bool EndsField(unsigned char c) {
  constexpr uint64_t kEnders = uint64_t{1} << ' ' | uint64_t{1} << '\t' | uint64_t{1} << ',' |
                               uint64_t{1} << '\n' | uint64_t{1} << '\r';
  return c < 64 && ((kEnders >> c) & 1) != 0;
}

// EndsField, or the Ctrl-Z that ends the data.
bool EndsFieldOrData(unsigned char c) {
  constexpr uint64_t kEnders = uint64_t{1} << ' ' | uint64_t{1} << '\t' | uint64_t{1} << ',' |
                               uint64_t{1} << '\n' | uint64_t{1} << '\r' | uint64_t{1} << kStopByte;
  return c < 64 && ((kEnders >> c) & 1) != 0;
}

void Store(Field& field, int c) { field.text[field.length++] = static_cast<char>(c); }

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

// Bytes the fast path may look at from the field's first character: the
// field, the character after it, and whole 16-byte blocks.
constexpr ptrdiff_t kScanWindow = 80;
static_assert(kScanWindow >= kMaxFieldLength + 1 && kScanWindow % 16 == 0, "scan window");
static_assert(kScanWindow >= static_cast<ptrdiff_t>(kPlainNumberReadAhead), "scan window");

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

// The number of bytes before the first one below "+" (blank, tab, line
// ends, Ctrl-Z and a few others) or a comma in the 32 bytes at p; 32 when
// there is none. A plain number's field can only end there; the caller
// looks at that byte.
unsigned NumberFieldLength(const unsigned char* p) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i plus = _mm_set1_epi8('+');
  const __m128i comma = _mm_set1_epi8(',');
  // Bytes from 0x80 up compare below "+" too, which only stops the run.
  const unsigned lowEnds = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(low, plus), _mm_cmpeq_epi8(low, comma))));
  const unsigned highEnds = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(high, plus), _mm_cmpeq_epi8(high, comma))));
  return static_cast<unsigned>(__builtin_ctzll(lowEnds | uint64_t{highEnds} << 16 | uint64_t{1} << 32));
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

unsigned NumberFieldLength(const unsigned char* p) {
  unsigned n = 0;
  while (n < 32 && p[n] >= '+' && p[n] < 0x80 && p[n] != ',') ++n;
  return n;
}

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

// Consumes, from the buffer, the field that ends at q and its separator:
// blanks and tabs, then at most one comma or line end; any other character
// is handed back (re-read in place by the next fast read). origin is where
// the field's read began, at file offset originPosition. False, changing
// nothing, when the separator reaches the end of the buffer or needs the
// literal path (Ctrl-Z, or a CR after a lone CR).
inline bool ConsumeSeparator(TextInputFile& file, const unsigned char* origin, int64_t originPosition,
                             const unsigned char* q, const unsigned char* end) {
  const unsigned char* r = q;
  while (r < end && (*r == ' ' || *r == '\t')) ++r;
  if (r == end) return false;
  const unsigned char c = *r;
  const unsigned char* next = r + 1;
  bool handBack = false;
  unsigned char back = 0;
  if (c == '\r') {
    if (next == end) return false;
    const unsigned char after = *next;
    if (after == '\r' || after == kStopByte) return false;
    ++next;
    if (after != '\n') {
      handBack = true;
      back = after;
    }
  } else if (c == kStopByte) {
    return false;
  } else if (c != ',' && c != '\n') {
    handBack = true;
    back = c;
  }
  file.bufferStart = static_cast<size_t>(next - file.buffer);
  file.position = originPosition + (next - origin);
  file.pushedCount = handBack ? 1 : 0;
  file.pushed[0] = back;
  file.pushedInBuffer = handBack;
  file.lastFromBuffer = handBack;
  return true;
}

// Where a fast read begins: the buffer byte of the character handed back
// by the previous field when it is still there, else bufferStart. False
// when the literal path must read (handed-back character elsewhere, or the
// end of the data reached).
bool FastReadOrigin(const TextInputFile& file, size_t& index, int64_t& originPosition) {
  if (file.endReached) return false;
  index = file.bufferStart;
  originPosition = file.position;
  if (file.pushedCount != 0) {
    if (file.pushedCount != 1 || !file.pushedInBuffer) return false;
    --index;
    --originPosition;
  }
  return true;
}

// The fast path: splits the next field directly in the buffer and consumes
// it with its separator, when the buffer holds the whole field, its
// separator and the character after it, and none of them needs the literal
// path (a leading quote, Ctrl-Z, CR CR). Returns false, changing nothing,
// otherwise. A character handed back by the previous field is re-read in
// place when it is the buffer byte before bufferStart.
bool ScanFieldInBuffer(TextInputFile& file, BufferField& found) {
  size_t index;
  int64_t originPosition;
  if (!FastReadOrigin(file, index, originPosition)) return false;
  const unsigned char* const origin = file.buffer + index;
  const unsigned char* const end = file.buffer + file.bufferEnd;
  const unsigned char* p = origin;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (end - p < kScanWindow) return false;
  if (*p == '"') return false;

  size_t length;
  bool realMark;
  ScanFieldCharacters(p, length, realMark);
  const unsigned char* const q = p + length;

  if (!ConsumeSeparator(file, origin, originPosition, q, end)) return false;
  found.text = p;
  found.length = length;
  found.realMark = realMark;
  return true;
}

// ReadSingleField for every field that does not start right at the read
// origin with a printed exponent form: the forms of the bulk read and plain
// numbers converted in place, then any field found in the buffer, then the
// literal path.
[[gnu::noinline]] float ReadSingleFieldGenerally(TextInputFile& file) {
  size_t index;
  int64_t originPosition;
  if (FastReadOrigin(file, index, originPosition)) {
    const unsigned char* const origin = file.buffer + index;
    const unsigned char* const end = file.buffer + file.bufferEnd;
    const unsigned char* p = origin;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const ptrdiff_t room = end - p;
    if (room >= static_cast<ptrdiff_t>(kPrintedNumberReadAhead)) {
      // The exponent forms after blanks (right at the origin ReadSingleField
      // has tried them), then the fixed forms.
      float value;
      unsigned length = p != origin ? PrintedNumberToSingle(p, value) : 0;
      if (length == 0) length = FixedFormToSingle(p, value);
      if (length != 0 && EndsField(p[length]) && ConsumeSeparator(file, origin, originPosition, p + length, end)) {
        return value;
      }
    }
    if (room >= kScanWindow) {
      // Any other plain number of up to 19 digits.
      const unsigned char* numberEnd;
      float value;
      if (PlainNumberToSingle(p, numberEnd, value) && EndsField(*numberEnd) &&
          ConsumeSeparator(file, origin, originPosition, numberEnd, end)) {
        return value;
      }
    }
  }
  BufferField found;
  if (ScanFieldInBuffer(file, found)) {
    return FieldTextToSingle(reinterpret_cast<const char*>(found.text), found.length,
                             found.realMark);
  }
  Field field;
  ReadFieldLiteral(file, field);
  return FieldToSingle(field);
}

// The end test's look at the next byte when the buffer is empty: refills
// it; false when no byte came (the end of the file itself, or a read error).
// No byte coming is the end too: a stream's end, or a read failure or a
// shortened file, whose error is kept.
[[gnu::noinline]] bool AtStopByteAfterRefill(TextInputFile& file) {
  return !Refill(file) || file.buffer[file.bufferStart] == kStopByte;
}

}  // namespace

void ReadFieldLiteral(TextInputFile& file, Field& field) {
  field.length = 0;
  field.realMark = false;
  int c = RequestChar(file);
  while (IsBlank(c)) c = RequestChar(file);
  if (c == kEndOfData) return;

  bool quoted = false;
  bool based = false;
  for (;;) {
    if (IsBlank(c)) {
      if (!quoted) break;
      Store(field, c);
    } else if (c == ',') {
      if (!quoted) return;
      Store(field, c);
    } else if (c == '\n') {
      return;
    } else if (c == '\r') {
      FinishCarriageReturn(file);
      return;
    } else if (c == '"') {
      if (quoted) {
        quoted = false;
      } else if (field.length == 0) {
        quoted = true;
      } else {
        Store(field, c);
      }
    } else if (c == '&') {
      Store(field, c);
      based = true;
    } else if (c == '.' || c == 'E' || c == 'e') {
      Store(field, c);
      if (!based) field.realMark = true;
    } else if (c == 'D' || c == 'd') {
      if (based) {
        Store(field, c);
      } else {
        Store(field, c == 'D' ? 'E' : 'e');
        field.realMark = true;
      }
    } else {
      Store(field, c);
    }
    c = RequestChar(file);
    if (field.length == kMaxFieldLength || c == kEndOfData) break;
  }

  // The field ended at a blank or tab, at the length limit, or at the end
  // of the data; c is the character that stopped it.
  while (IsBlank(c)) c = RequestChar(file);
  if (c == kEndOfData || c == '\n' || c == ',') return;
  if (c == '\r') {
    FinishCarriageReturn(file);
    return;
  }
  HandBack(file, c);
}

int OpenTextInput(TextInputFile& file, const char* path) {
  CloseTextInput(file);
  file.error = 0;
  InputOpening opened;
  if (int error = OpenInput(path, opened)) return error;
  file.fd = opened.handle;
  file.stream = opened.kind == InputKind::kStream;
  // A stream's data end where it ends: no size to stop at.
  file.size = file.stream ? INT64_MAX : opened.size;
  return 0;
}

void CloseTextInput(TextInputFile& file) {
  if (file.fd >= 0 && file.ownsFd) CloseInput(file.fd);
  ResetReadState(file);
}

int TextInputError(const TextInputFile& file) { return file.error; }

bool IsTextStream(const TextInputFile& file) { return file.stream; }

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
  // read origin, whose shape proves where the field ends, and its separator,
  // all within the buffer.
  const int pushed = file.pushedCount;
  if (!file.endReached && (pushed == 0 || (pushed == 1 && file.pushedInBuffer))) {
    const unsigned char* const origin = file.buffer + (file.bufferStart - static_cast<size_t>(pushed));
    const unsigned char* const end = file.buffer + file.bufferEnd;
    if (end - origin >= static_cast<ptrdiff_t>(kPrintedNumberReadAhead)) {
      float value;
      const unsigned length = PrintedNumberToSingle(origin, value);
      if (length != 0) {
        const unsigned char* const q = origin + length;
        const int64_t originPosition = file.position - pushed;
        // One blank and the next field's first character, handed back in
        // place; or CR LF. Anything else takes the general separator rules.
        // Each case stores constants, so that the next field's start waits
        // only for this field's length.
        const size_t next = static_cast<size_t>(q + 2 - file.buffer);
        const int64_t nextPosition = originPosition + (q + 2 - origin);
        if (q[0] == ' ') {
          if (!EndsFieldOrData(q[1])) {
            file.bufferStart = next;
            file.position = nextPosition;
            file.pushedCount = 1;
            file.pushed[0] = q[1];
            file.pushedInBuffer = true;
            file.lastFromBuffer = true;
            return value;
          }
        } else if (q[0] == '\r' && q[1] == '\n') {
          file.bufferStart = next;
          file.position = nextPosition;
          file.pushedCount = 0;
          file.pushedInBuffer = false;
          file.lastFromBuffer = false;
          return value;
        }
        if (EndsField(q[0]) && ConsumeSeparator(file, origin, originPosition, q, end)) return value;
      }
    }
  }
  return ReadSingleFieldGenerally(file);
}

namespace {

// The forms of that run: "%.7E" by its shape, the other exponent forms,
// the fixed forms. Each text matches at most one of them.
constexpr int kFormCount = 3;

unsigned ConvertInForm(int form, const unsigned char* text, float& value) {
  if (form == 0) return SevenDigitFormToSingle(text, value);
  if (form == 1) return ExponentFormToSingle(text, value);
  return FixedFormToSingle(text, value);
}

// A run of fields read in place in the read buffer: where it stands, the
// buffer's end, the file offset of buffer[0] (offsets and buffer indexes
// move together), and whether origin holds a character handed back.
struct BufferRun {
  const unsigned char* origin;
  const unsigned char* end;
  int64_t bufferOffset;
  bool handedBack;
};

// False when the reader's state does not allow reading in place: the end
// was reached, or a handed-back character is not the buffer's own.
inline bool BeginBufferRun(const TextInputFile& file, BufferRun& run) {
  const int pushed = file.pushedCount;
  if (file.endReached || !(pushed == 0 || (pushed == 1 && file.pushedInBuffer))) return false;
  run.origin = file.buffer + (file.bufferStart - static_cast<size_t>(pushed));
  run.end = file.buffer + file.bufferEnd;
  run.bufferOffset = file.position - static_cast<int64_t>(file.bufferStart);
  run.handedBack = pushed == 1;
  return true;
}

// Writes back the state ReadSingleField leaves after the run's last field.
inline void EndBufferRun(TextInputFile& file, const BufferRun& run) {
  const size_t start = static_cast<size_t>(run.origin - file.buffer) + (run.handedBack ? 1 : 0);
  file.bufferStart = start;
  file.position = run.bufferOffset + static_cast<int64_t>(start);
  file.pushedCount = run.handedBack ? 1 : 0;
  if (run.handedBack) file.pushed[0] = *run.origin;
  file.pushedInBuffer = run.handedBack;
  file.lastFromBuffer = run.handedBack;
}

// The leading run of ReadSingleFields: fields in the printed exponent forms
// or the short fixed forms right at the read origin, each followed by one
// blank or tab and the next field's first character, by a comma and that
// character, or by CR LF, for as long as the buffer holds the forms'
// read-ahead. Stops before anything else, leaving it to the general path.
// The state written back is the one ReadSingleField's fast path leaves.
size_t ReadPrintedRun(TextInputFile& file, float* out, size_t capacity) {
  BufferRun run;
  if (!BeginBufferRun(file, run)) return 0;
  const unsigned char* origin = run.origin;
  const unsigned char* const end = run.end;
  const int64_t bufferOffset = run.bufferOffset;
  bool handedBack = run.handedBack;
  int form = 0;
  size_t count = 0;
  while (count < capacity && end - origin >= static_cast<ptrdiff_t>(kPrintedNumberReadAhead)) {
    // The end test: never with a character handed back; otherwise at the
    // file's size (a Ctrl-Z fails the form below).
    if (!handedBack && bufferOffset + (origin - file.buffer) >= file.size) break;
    // The previous field's form first: a text mostly keeps to one.
    float value;
    unsigned length = ConvertInForm(form, origin, value);
    for (int other = 0; length == 0 && other < kFormCount; ++other) {
      if (other == form) continue;
      length = ConvertInForm(other, origin, value);
      if (length != 0) form = other;
    }
    if (length == 0) break;
    const unsigned char* const q = origin + length;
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
  if (count != 0) EndBufferRun(file, {origin, end, bufferOffset, handedBack});
  return count;
}

// The run of ReadSingleFields that follows: plain numbers of up to 19
// digits that end where their field ends, each with its separator, for as
// long as the buffer holds the conversions' read-ahead. Stops before
// anything else, and after three fields in a row in the printed form, which
// the loop above reads faster. The state written back is the one ReadSingleField
// leaves.
size_t ReadPlainRun(TextInputFile& file, float* out, size_t capacity) {
  BufferRun run;
  if (!BeginBufferRun(file, run)) return 0;
  const unsigned char* origin = run.origin;
  const unsigned char* const end = run.end;
  const int64_t bufferOffset = run.bufferOffset;
  bool handedBack = run.handedBack;
  int printedInRow = 0;
  size_t count = 0;
  while (count < capacity && end - origin >= kScanWindow) {
    // The end test: never with a character handed back; otherwise at the
    // file's size (a Ctrl-Z fails the conversions below).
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
      if (!EndsField(q[0])) break;  // the field goes on after the number
      const unsigned char* r = q;
      while (r < end && (*r == ' ' || *r == '\t')) ++r;
      if (end - r < 2) break;
      if (*r == ',' || *r == '\n') {
        origin = r + 1;
        handedBack = false;
      } else if (*r == '\r') {
        if (r[1] == '\r' || r[1] == kStopByte) break;
        // A lone CR hands back the character after it.
        handedBack = r[1] != '\n';
        origin = handedBack ? r + 1 : r + 2;
      } else if (*r == kStopByte) {
        break;
      } else {
        origin = r;
        handedBack = true;
      }
    }
    out[count++] = value;
    if (printedInRow == 3) break;
  }
  if (count != 0) EndBufferRun(file, {origin, end, bufferOffset, handedBack});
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

bool AtEndOfFile(TextInputFile& file) {
  if (file.fd < 0) return true;
  if (file.pushedCount > 0) return false;
  if (file.endReached) return true;
  if (file.position >= file.size) return true;
  if (file.bufferStart == file.bufferEnd) return AtStopByteAfterRefill(file);
  return file.buffer[file.bufferStart] == kStopByte;
}
