// The sample dump: every element of the buffer as real text, real and
// imaginary parts in turn, with no line end anywhere.
#pragma once

#include <cstddef>

#include "common/types.h"
#include "output/output_write.h"
#include "system/channel.h"

// The working memory the dump's text is formatted in, when the run lends
// it (work.memory): room for a few large chunks per worker.
constexpr size_t kSampleDumpMemory = size_t{2} << 20;

// The dump's write function: prints the text of all N values of
// *work.signal to out. The text is formatted in chunks, by up to
// work.workers threads and the calling thread, in work.memory (without it,
// in a little memory of its own), and printed in order; work.meanwhile, if
// any, runs while the first chunks are formatted. Returns 0, ENOMEM when
// no memory for the text can be had, or ECANCELED when meanwhile said the
// run failed.
[[nodiscard]] int WriteSampleDump(OutputChannel& out, const OutputWork& work);

// Prints valueCount complex values from elements (2 * valueCount floats,
// real part first): for each, the real text of the real part, one blank, the
// real text of the imaginary part. Nothing between values, no line end.
// Stops early once the channel has recorded a write error.
void PrintSampleDump(OutputChannel& channel, const float* elements, size_t valueCount);
