// How fields end, for the reads that split them in place in the buffer
// (the field reader's in-buffer field and the bulk runs), private to
// textio: the bytes that end a field, and the separator after it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "textio/text_to_number_internal.h"
#include "textio/text_source.h"

// Bytes an in-place read may look at from a field's first character: the
// field, the character after it, and whole 16-byte blocks.
constexpr ptrdiff_t kScanWindow = 80;
static_assert(kScanWindow >= kMaxFieldLength + 1 && kScanWindow % 16 == 0, "scan window");
static_assert(kScanWindow >= static_cast<ptrdiff_t>(kPlainNumberReadAhead), "scan window");

// Blank, tab, comma, LF or CR: the characters that end a field outside a
// quoted part (Ctrl-Z aside, which the literal path handles).
inline bool EndsField(unsigned char c) {
  constexpr uint64_t kEnders = uint64_t{1} << ' ' | uint64_t{1} << '\t' | uint64_t{1} << ',' |
                               uint64_t{1} << '\n' | uint64_t{1} << '\r';
  return c < 64 && ((kEnders >> c) & 1) != 0;
}

// EndsField, or the Ctrl-Z that ends the data.
inline bool EndsFieldOrData(unsigned char c) {
  constexpr uint64_t kEnders = uint64_t{1} << ' ' | uint64_t{1} << '\t' | uint64_t{1} << ',' |
                               uint64_t{1} << '\n' | uint64_t{1} << '\r' | uint64_t{1} << kStopByte;
  return c < 64 && ((kEnders >> c) & 1) != 0;
}

// The separator after a field that ends at q: blanks and tabs, then at
// most one comma or line end; any other character is handed back in place.
// Each function below sets where reading goes on after it, or returns
// false, changing nothing, when the separator reaches the end of the buffer
// or needs the literal path (Ctrl-Z, or a CR after a lone CR). The caller's
// read-ahead guarantees the two bytes at q.

// One blank or tab before the next field's first character, and CR LF: the
// common cases, in place at once.
inline bool CommonSeparatorEnd(const unsigned char* q, BufferPosition& next) {
  if ((q[0] == ' ' || q[0] == '\t') && !EndsFieldOrData(q[1])) {
    next = {q + 1, true};
    return true;
  }
  if (q[0] == '\r' && q[1] == '\n') {
    next = {q + 2, false};
    return true;
  }
  return false;
}

// Every separator, for a field that ends at q because of it, or because
// the field reached its length limit (then q's character starts the next
// field).
inline bool AnySeparatorEnd(const unsigned char* q, const unsigned char* end, BufferPosition& next) {
  const unsigned char* r = q;
  while (r < end && (*r == ' ' || *r == '\t')) ++r;
  if (r == end) return false;
  const unsigned char c = *r;
  if (c == '\r') {
    if (r + 1 == end) return false;
    const unsigned char after = r[1];
    if (after == '\r' || after == kStopByte) return false;
    // A lone CR hands back the character after it.
    next = after == '\n' ? BufferPosition{r + 2, false} : BufferPosition{r + 1, true};
    return true;
  }
  if (c == kStopByte) return false;
  if (c == ',' || c == '\n') {
    next = {r + 1, false};
    return true;
  }
  next = {r, true};
  return true;
}

inline bool SeparatorEnd(const unsigned char* q, const unsigned char* end, BufferPosition& next) {
  return CommonSeparatorEnd(q, next) || AnySeparatorEnd(q, end, next);
}

// For a number converted in place that ends at q: false also when its
// field goes on after it.
inline bool NumberSeparatorEnd(const unsigned char* q, const unsigned char* end, BufferPosition& next) {
  return CommonSeparatorEnd(q, next) || (EndsField(q[0]) && AnySeparatorEnd(q, end, next));
}

#if defined(__SSE2__)

// The number of bytes before the first one below "+" (blank, tab, line
// ends, Ctrl-Z and a few others) or a comma in the 32 bytes at p; 32 when
// there is none. A plain number's field can only end there; the caller
// looks at that byte.
inline unsigned NumberFieldLength(const unsigned char* p) {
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

#else

inline unsigned NumberFieldLength(const unsigned char* p) {
  unsigned n = 0;
  while (n < 32 && p[n] >= '+' && p[n] < 0x80 && p[n] != ',') ++n;
  return n;
}

#endif
