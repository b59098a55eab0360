// The outputs written to files the way a run writes them, for the output
// tests and benchmarks: the file created under a temporary name, the
// output's write function printing its bytes, the file completed and put
// in place. On failure nothing is left of the new file and an earlier one
// stays as it was.
#pragma once

#include <cstddef>

#include "common/types.h"
#include "output/output_write.h"
#include "system/channel.h"
#include "system/output_file.h"

// Writes the output of `write` with `work` to name. Returns 0 or an errno.
[[nodiscard]] int WriteOutputFile(const char* name, OutputWrite write, const OutputWork& work);

// The same, up to the file standing under its name: the file it replaced,
// if any, then waits in `file` for RemoveReplacedFile.
[[nodiscard]] int PlaceOutputFileOf(const char* name, OutputWrite write, const OutputWork& work,
                                    OutputFile& file);

// The recording of buffer to name, echoing on console.
[[nodiscard]] int WriteRecordingFile(const char* name, const ComplexBuffer& buffer, OutputChannel& console);
[[nodiscard]] int PlaceRecordingFile(const char* name, const ComplexBuffer& buffer, OutputChannel& console,
                                     OutputFile& file);

// The dump of buffer to name, formatted in scratch (may be null) by up to
// `workers` threads beside the calling one.
[[nodiscard]] int WriteSampleDumpFile(const char* name, const ComplexBuffer& buffer, void* scratch = nullptr,
                                      size_t scratchBytes = 0, unsigned workers = 8);
