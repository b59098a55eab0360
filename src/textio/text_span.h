// Readers over a part of an open text file, so that parts can be read side
// by side (the chunked import reads them on worker threads).
#pragma once

#include <cstdint>

#include "textio/field_reader.h"

// Points `part` at bytes [start, end) of the file `whole` has open: it reads
// as a file of its own whose data begin at start and are exhausted at end
// (AtEndOfFile holds once end is reached), sharing whole's descriptor
// through pread(2). CloseTextInput(part) leaves the descriptor open. Only
// meaningful when start follows a line end, where a field always starts.
void OpenTextInputSpan(TextInputFile& part, const TextInputFile& whole, int64_t start, int64_t end);
