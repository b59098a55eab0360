// The sample dump: every element of the buffer as real text, real and
// imaginary parts in turn, with no line end anywhere.
#pragma once

#include "common/types.h"

constexpr const char* kSampleDumpName = "out.txt";

// Writes the dump to kSampleDumpName in the current folder (through a
// temporary file renamed into place when complete). Returns 0 or an errno.
[[nodiscard]] int WriteSampleDump(const ComplexBuffer& buffer);
