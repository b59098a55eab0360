// Reading an open text file in pieces side by side (the chunked import
// reads them on worker threads, with ReadSingleFields): the text cut at
// line ends into spans, and readers over a span.
//
//   TextSpans spans;
//   LimitTextToHead(text, spans);          // reads of text now end at the head's end
//   ... read the head's fields from text ...
//   CutRestIntoSpans(text, spans, bytes);  // text ends where it did; the rest is cut
//   OpenTextSpan(reader, text, spans, i);  // a reader of span i, on any thread
//
// A span starts just after a line end, where a field always starts and
// nothing is handed back across the cut, so the fields of the spans read
// one after another are those of the whole text read in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "textio/field_reader.h"

struct TextSpans {
  std::unique_ptr<int64_t[]> cut;  // span i is [cut[i], cut[i + 1])
  size_t count = 0;                // spans that readers of their own may read side by side
  bool rest = false;               // after them the text goes on with no line end to cut at:
                                   // span `count`, up to the file's end, to be read in order
  bool uncut = false;              // no memory for the plan: text's own reader reads the rest
  int64_t headEnd = 0;             // where the head ends and the spans begin
  int64_t end = 0;                 // the text's own end, kept while the head is read
};

// Makes the data of `text` end, for the end test, just after the first line
// end at or after its read position (within the next 64 KiB; else at the
// file's end), so that reading it on to its end takes the head: the fields
// before the first place where a span can start. A character handed back
// at the head's last byte is still read. Returns 0, or the errno of a read
// (kErrorInputChanged for a file that ends before its size at opening),
// with text as it was. A stream (not a regular file) cannot be cut: for it
// nothing changes, and CutRestIntoSpans plans nothing.
[[nodiscard]] int LimitTextToHead(TextInputFile& text, TextSpans& spans);

// After the head is read: gives text its own end again and cuts the rest
// into spans of at most spanBytes (at least 2) bytes, each but the last
// holding more than half of it. Nothing is cut when the text is exhausted.
// Where no memory for the plan can be had, `uncut` is set and nothing
// planned. Returns 0, or the errno of a read.
[[nodiscard]] int CutRestIntoSpans(TextInputFile& text, TextSpans& spans, size_t spanBytes);

// Points reader at span i (i < spans.count, or i == spans.count for the
// rest): it reads as a file of its own whose data begin at the span's start
// and are exhausted at its end, sharing text's descriptor (positional
// reads) and its read size. CloseTextInput(reader) leaves the descriptor
// open.
void OpenTextSpan(TextInputFile& reader, const TextInputFile& text, const TextSpans& spans, size_t i);

// True when the data of a span's reader ended before the span's end (at a
// Ctrl-Z, or at the end of a file that shrank): nothing after it is read.
bool SpanEndedEarly(const TextInputFile& reader);
