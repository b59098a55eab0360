// The chunked import with its sizes exposed, for tests that force small
// chunks and every worker count. Private to the run module and its tests.
#pragma once

#include <cstddef>

#include "run/spectrum_import.h"

// Chunks hold at most chunkBytes bytes of text (at least 2). The scratch is
// split into workers + 2 slots; a chunk with more values than a slot holds
// is read again, in order, on the calling thread.
[[nodiscard]] int ImportInChunks(TextInputFile& text, OutputChannel& sampleFile, float* scratch,
                                 size_t scratchBytes, size_t chunkBytes, unsigned workers);
