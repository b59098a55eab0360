// The run's outputs as records: what each file is, how it is written, and
// where its file and error are kept. Private to the run module and its
// tests. The list is in run/outputs.cpp; a new output is one entry there
// and its write function (output/output_write.h).
#pragma once

#include <cstddef>

#include "common/types.h"
#include "output/output_write.h"
#include "run/capture_time.h"
#include "run/conversion.h"
#include "system/output_file.h"

enum class OutputSource {
  kImport,  // every value the import reads, as it reads it (the sample file)
  kSignal,  // made from the signal after the transform, by its write function
};

enum class OutputNaming {
  kFixed,      // the name alone
  kAfterBase,  // the base name, then the name as its ending
  // The base name, "_<yyyymmdd>_<hhmmss>Z" of the first sample's moment
  // (its whole seconds) when known, "_<f>Hz" with the centre frequency in
  // whole hertz (rounded to nearest, halves to even) when given and below
  // 2^64 Hz, then the name as its ending.
  kAfterBaseTimeAndFrequency,
};

// The fixed part of an output's record.
struct OutputDescription {
  const char* name;     // its file's name, or its ending (naming)
  OutputNaming naming;
  OutputSource source;
  OutputWrite write;    // for kSignal: prints its bytes
  // Threads its write function can use beside the calling thread. An output
  // that uses any formats its text on them, and the run writes the other
  // outputs from the signal meanwhile (the first such output; one is enough).
  unsigned mostWorkers;
  size_t memoryWanted;  // working memory it may use after the transform
  // An optional output: the option asking for it, and a second one it also
  // needs (or null); wantedBy null: always written.
  bool RunOptions::*wantedBy;
  bool RunOptions::*alsoWantedBy;
};

// One output of a run.
struct RunOutput {
  const OutputDescription* kind = nullptr;
  OutcomeName name;             // the file's name, as given to its file and reported
  OutputFile* file = nullptr;   // static storage: its buffer is large
  MemorySpan memory;            // its span of the working memory, once the transform is done
  int error = 0;                // 0, or the errno that ended it
};

constexpr size_t kMostOutputs = 8;

// The outputs of one run, in the fixed order: the order their names are
// taken in, and the order in which the first failure is the run's.
struct RunOutputs {
  RunOutput item[kMostOutputs];
  size_t count = 0;
};

// Lists the outputs a run with these options writes, each with a file of
// its own, named for the base name and, where its naming says so, for the
// first sample's moment and the frequency.
void ListOutputs(const BaseName& base, const RunOptions& options, const CaptureTime& start, RunOutputs& outputs);
