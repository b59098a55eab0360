// Reading parts of an open text file side by side (the chunked import reads
// them on worker threads): readers over a part, and the bulk read of single
// fields that the workers use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/field_reader.h"

// Points `part` at bytes [start, end) of the file `whole` has open: it reads
// as a file of its own whose data begin at start and are exhausted at end
// (AtEndOfFile holds once end is reached), sharing whole's descriptor
// through pread(2) with whole's read size. CloseTextInput(part) leaves the
// descriptor open. Only meaningful when start follows a line end, where a
// field always starts.
void OpenTextInputSpan(TextInputFile& part, const TextInputFile& whole, int64_t start, int64_t end);

// Makes the data of `file` end at file offset `end` for the end test, as a
// reader over part of a file ends at its end: AtEndOfFile holds there once
// no handed-back character waits. `end` must follow a line end (no field
// read goes past one) or be the file's size. Returns the end it replaced,
// to be put back the same way.
int64_t SetTextInputEnd(TextInputFile& file, int64_t end);

// Reads single fields into out until the data are exhausted or `capacity`
// values are in; returns how many. The values and the reader's state
// afterwards are those of the loop "while (!AtEndOfFile(file) && count <
// capacity) out[count++] = ReadSingleField(file)"; runs of plain numbers
// (up to 19 digits, any exponent letter) with their separators are split
// and converted without leaving the buffer.
size_t ReadSingleFields(TextInputFile& file, float* out, size_t capacity);
