// The chunked import with its sizes exposed, for tests that force small
// chunks and every worker count. Private to the run module and its tests.
#pragma once

#include <cstddef>

#include "run/spectrum_import.h"

// Chunks hold at most chunkBytes bytes of text (at least 2); each chunk's
// values take (chunkBytes + 1) floats of scratch, and slots = workers + 2 of
// them must fit in scratchBytes.
[[nodiscard]] int ImportInChunks(TextInputFile& text, OutputChannel& sampleFile, float* scratch,
                                 size_t scratchBytes, size_t chunkBytes, unsigned workers);
