// The observation header, and the import of the text spectrum: every value
// to the spectrum file "fft.dat" (8 bytes per pair), the first N pairs also
// to the signal buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"
#include "system/channel.h"
#include "textio/field_reader.h"

struct ObservationHeader {
  int32_t date = 0;   // yyyymmdd
  int32_t time = 0;   // hhmmss
  float spare1 = 0;   // read and not used
  float spare2 = 0;   // read and not used
};

// Reads the first four fields: two integer fields, two single fields.
ObservationHeader ReadObservationHeader(TextInputFile& text);

// Where the imported values go: every one to spectrumFile as a little-endian
// binary32 value; the first 2N, in order, also to signal (when not null),
// whose elements beyond them must already be +0.
struct ImportTarget {
  OutputChannel* spectrumFile = nullptr;
  ComplexBuffer* signal = nullptr;
  size_t signalFilled = 0;  // elements of signal given so far
  // Memory the chunked import may use for its readers and slots, neither
  // read nor kept zero (the run's, free until the outputs), or none: the
  // import then takes memory of its own.
  MemorySpan scratch;
};

// Copies every remaining pair of single fields to the target, until the
// text is exhausted. One pass, constant memory. Returns 0, or the errno of
// a read error in the text. The plain pair-by-pair path: the yardstick for
// the chunked import below, which the run uses.
[[nodiscard]] int ImportSpectrumPairs(TextInputFile& text, ImportTarget& target);

// The same values as ImportSpectrumPairs, faster: the text is cut at line
// ends into spans whose fields are converted by up to `workers` threads
// beside the calling thread, and the values are given in order. The spans'
// values wait in slots in the target's scratch, or else in memory of the
// import's own, touched only as far as they are filled; with fewer threads
// or less memory than asked, fewer workers, down to the plain import. A
// stream is read by the plain import.
// Returns 0, or the errno of a read error in the text (kErrorInputChanged
// for a file that ends before its size at opening).
[[nodiscard]] int ImportSpectrumPairsInChunks(TextInputFile& text, ImportTarget& target, unsigned workers);
