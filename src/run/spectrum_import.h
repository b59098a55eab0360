// The observation header, the import of the text spectrum into the sample
// file "fft.dat" (8 bytes per pair), and the load of the working buffer.
#pragma once

#include <cstdint>

#include "common/types.h"
#include "textio/field_reader.h"
#include "textio/print.h"

struct ObservationHeader {
  int32_t date = 0;   // yyyymmdd
  int32_t time = 0;   // hhmmss
  float spare1 = 0;   // read and not used
  float spare2 = 0;   // read and not used
};

// Reads the first four fields: two integer fields, two single fields.
ObservationHeader ReadObservationHeader(TextInputFile& text);

// Copies every remaining pair of single fields to sampleFile as two
// little-endian binary32 values, until the text is exhausted. One pass,
// constant memory. Returns 0, or the errno of a read error in the text.
// The plain pair-by-pair path: the yardstick for the chunked import below,
// which the run uses.
[[nodiscard]] int ImportSpectrumPairs(TextInputFile& text, OutputChannel& sampleFile);

// The same bytes as ImportSpectrumPairs, faster: the text is cut at line
// ends into chunks whose fields are converted on worker threads, and the
// values are written in order. The chunks' values wait in slots of memory
// of the import's own, touched only as far as they are filled; with fewer
// threads or less memory than asked, fewer workers, down to the plain
// import. A stream (text.stream) is read by the plain import. Returns 0, or
// the errno of a read error in the text (kErrorInputChanged for a file
// that ends before its size at opening).
[[nodiscard]] int ImportSpectrumPairsInChunks(TextInputFile& text, OutputChannel& sampleFile);

// Fills all 2N elements from the first 8N bytes of the file open at fd, read
// in one block from offset 0: complete 4-byte groups give their binary32
// value, everything missing gives +0. Returns 0 or the errno of the read.
[[nodiscard]] int LoadSampleFile(int fd, ComplexBuffer& buffer);
