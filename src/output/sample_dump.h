// The sample dump: every element of the buffer as real text, real and
// imaginary parts in turn, with no line end anywhere.
#pragma once

#include <cstddef>
#include <functional>

#include "common/types.h"
#include "system/output_file.h"
#include "textio/print.h"

constexpr const char* kSampleDumpName = "out.txt";

// mayWrite is asked once, on the calling thread, after the dump's file has
// been created and before its first byte is written, while the first text
// is formatted on other threads: it may take its time doing work of its
// own. mayCommit is asked once, after its last byte is written and
// before it takes its name. The dump goes on only while they return true,
// and is abandoned otherwise, its new file removed. An empty question
// always lets it go on.
struct DumpGate {
  std::function<bool()> mayWrite;
  std::function<bool()> mayCommit;
};

// Writes the dump to kSampleDumpName in the current folder (through a new
// file put in its place when complete, system/output_file.h). Returns 0, an errno, or
// ECANCELED when the gate closed. scratch (scratchBytes long, may be null)
// is memory the dump may use for its text while it is written, e.g. the
// transform tables once the transform is done; without it the dump
// allocates a little of its own.
[[nodiscard]] int WriteSampleDump(const ComplexBuffer& buffer, void* scratch = nullptr,
                                  size_t scratchBytes = 0, DumpGate gate = DumpGate());

// Writes the dump of the whole buffer completely into a new file for
// `name`, completed (CompleteOutputFile), for PlaceOutputFile or
// PlaceOutputFiles to put in place; mayCommit is asked before the file is completed. Returns as
// WriteSampleDump does; on failure nothing is left of it.
[[nodiscard]] int CompleteSampleDump(OutputFile& file, const char* name, const ComplexBuffer& buffer,
                                     void* scratch = nullptr, size_t scratchBytes = 0,
                                     DumpGate gate = DumpGate());

// Writes the dump of the whole buffer to name, as WriteSampleDump does.
[[nodiscard]] int WriteSampleDumpTo(const char* name, const ComplexBuffer& buffer,
                                    void* scratch = nullptr, size_t scratchBytes = 0,
                                    DumpGate gate = DumpGate());

// Prints valueCount complex values from elements (2 * valueCount floats,
// real part first): for each, the real text of the real part, one blank, the
// real text of the imaginary part. Nothing between values, no line end.
// Stops early once the channel has recorded a write error.
void PrintSampleDump(OutputChannel& channel, const float* elements, size_t valueCount);
