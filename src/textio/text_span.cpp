// Cutting a text into spans at line ends, and the readers over them.
#include "textio/text_span.h"

#include <cstring>
#include <new>

#include "system/input_file.h"
#include "textio/text_source.h"

namespace {

// The window of a cut search: small, since the stack may be small.
constexpr size_t kWindowBytes = 1024;

// Where the span that starts at `start` ends: just after the last line end
// in its second half. The last span ends at `size`. Returns -1 when there
// is no line end to cut at.
int64_t NextCut(int fd, int64_t start, int64_t size, size_t spanBytes, int& error) {
  if (size - start <= static_cast<int64_t>(spanBytes)) return size;
  const int64_t from = start + static_cast<int64_t>(spanBytes / 2);
  const int64_t to = start + static_cast<int64_t>(spanBytes);
  // Window by window from the end: lines are short in practice, so the
  // first read nearly always holds a line end.
  unsigned char window[kWindowBytes];
  for (int64_t end = to; end > from;) {
    const int64_t at = end - from > static_cast<int64_t>(sizeof window) ? end - static_cast<int64_t>(sizeof window) : from;
    const size_t want = static_cast<size_t>(end - at);
    for (size_t got = 0; got < want;) {
      size_t part = 0;
      if (int failure = ReadInputAt(fd, window + got, want - got, at + static_cast<int64_t>(got), part)) {
        error = failure;
        return -1;
      }
      if (part == 0) {  // within the size measured at opening
        error = kErrorInputChanged;
        return -1;
      }
      got += part;
    }
    for (size_t i = want; i > 0; --i) {  // the last line end (memrchr is no standard call)
      if (window[i - 1] == '\n') return at + static_cast<int64_t>(i);
    }
    end = at;
  }
  return -1;
}

// Just after the first line end at or after `start` (within the next 64 KiB),
// or `size` when there is none.
int64_t FirstCut(int fd, int64_t start, int64_t size, int& error) {
  unsigned char window[kWindowBytes];
  for (int64_t at = start; at < size && at < start + 65536;) {
    size_t want = static_cast<size_t>(size - at) < sizeof window ? static_cast<size_t>(size - at) : sizeof window;
    size_t got = 0;
    if (int failure = ReadInputAt(fd, window, want, at, got)) {
      error = failure;
      return size;
    }
    if (got == 0) {  // within the size measured at opening
      error = kErrorInputChanged;
      return size;
    }
    const void* lineEnd = std::memchr(window, '\n', got);
    if (lineEnd != nullptr) return at + (static_cast<const unsigned char*>(lineEnd) - window) + 1;
    at += static_cast<int64_t>(got);
  }
  return size;
}

}  // namespace

int LimitTextToHead(TextInputFile& text, TextSpans& spans) {
  spans.count = 0;
  spans.rest = false;
  spans.uncut = false;
  spans.end = text.size;
  spans.headEnd = text.size;
  if (text.fd < 0 || text.stream) return 0;
  int error = 0;
  const int64_t cut = FirstCut(text.fd, text.position, text.size, error);
  if (error != 0) return error;
  // The file's data end at the cut for as long as the head is read, so the
  // very end test of the reads in order decides where it stops.
  spans.headEnd = cut;
  text.size = cut;
  return 0;
}

int CutRestIntoSpans(TextInputFile& text, TextSpans& spans, size_t spanBytes) {
  text.size = spans.end;
  if (text.fd < 0 || text.stream || AtEndOfFile(text)) return 0;
  // Chunks of at most spanBytes, each starting after a line end.
  const int64_t size = text.size;
  const size_t mostCuts = static_cast<size_t>((size - spans.headEnd) / static_cast<int64_t>(spanBytes / 2)) + 2;
  spans.cut.reset(new (std::nothrow) int64_t[mostCuts]);
  if (!spans.cut) {
    spans.uncut = true;
    return 0;
  }
  size_t cutCount = 1;
  spans.cut[0] = spans.headEnd;
  while (spans.cut[cutCount - 1] < size && cutCount < mostCuts) {
    int error = 0;
    const int64_t next = NextCut(text.fd, spans.cut[cutCount - 1], size, spanBytes, error);
    if (error != 0) return error;
    if (next < 0) break;  // no line end to cut at: the rest is read in one piece
    spans.cut[cutCount++] = next;
  }
  spans.count = cutCount - 1;
  spans.rest = spans.cut[cutCount - 1] < size;
  return 0;
}

void OpenTextSpan(TextInputFile& reader, const TextInputFile& text, const TextSpans& spans, size_t i) {
  OpenTextInputPart(reader, text, spans.cut[i], i < spans.count ? spans.cut[i + 1] : spans.end);
}

bool SpanEndedEarly(const TextInputFile& reader) { return reader.position < reader.size; }
