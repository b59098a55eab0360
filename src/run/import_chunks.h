// The chunked import with its sizes exposed, for tests that force small
// chunks and every worker count. Private to the run module and its tests.
#pragma once

#include <cstddef>

#include "run/spectrum_import.h"

// Slots for chunks in flight: two per worker and two more, so that the
// workers go on while the calling thread, which writes the chunks out in
// order, is a few chunks behind (a sleeping thread is at times woken
// late).
constexpr unsigned ImportSlots(unsigned workers) { return 2 * workers + 2; }

// Chunks hold at most chunkBytes bytes of text (at least 2). The scratch is
// split into ImportSlots(workers) slots; a chunk with more values than a
// slot holds is read again, in order, on the calling thread. The readers,
// one per worker and one for the caller, are constructed in `readers` when
// it has room for workers + 1 of them, else allocated.
[[nodiscard]] int ImportInChunks(TextInputFile& text, ImportTarget& target, float* scratch,
                                 size_t scratchBytes, size_t chunkBytes, unsigned workers,
                                 TextInputFile* readers = nullptr);
