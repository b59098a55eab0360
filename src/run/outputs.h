// The run's outputs as records: what each file is, how it is written, and
// where its file and error are kept; and the loops over them that write,
// place and abandon the files. Private to the run module and its tests.
// The list is in run/outputs.cpp; a new output is one entry there and its
// write function (output/output_write.h).
#pragma once

#include <cstddef>

#include "common/types.h"
#include "output/output_write.h"
#include "run/base_name.h"
#include "run/capture_time.h"
#include "run/conversion.h"
#include "system/channel.h"
#include "system/output_file.h"

enum class OutputSource {
  kImport,  // every value the import reads, as it reads it (the spectrum file)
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
  const char* name = nullptr;  // its file's name, or its ending (naming)
  OutputNaming naming = OutputNaming::kFixed;
  OutputSource source = OutputSource::kSignal;
  OutputWrite write = nullptr;  // for kSignal: prints its bytes
  unsigned mostWorkers = 0;     // threads its write function can use beside the calling thread
  // Its write function formats its text on its workers, and the run writes
  // the other outputs from the signal meanwhile (OutputWork::meanwhile).
  // One output at most, from the signal, with workers.
  bool othersMeanwhile = false;
  size_t memoryWanted = 0;  // working memory it may use after the transform
  // An optional output: the option asking for it, and a second one it also
  // needs (or null); wantedBy null: always written.
  bool RunOptions::*wantedBy = nullptr;
  bool RunOptions::*alsoWantedBy = nullptr;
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
static_assert(kMostOutputs <= kMostPlacedFiles, "one placing takes every output");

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

// The output the import writes, which every run has.
RunOutput& ImportedOutput(RunOutputs& outputs);

// Lends `free` (the transform's tables, once it is done) to the outputs
// that want working memory, in the fixed order, as far as it goes: an
// output left without writes in memory of its own.
void LendOutputMemory(RunOutputs& outputs, MemorySpan free);

// What the outputs from the signal are written from: the signal, and what
// the run knows of the observation.
struct SignalOutputsSource {
  const ComplexBuffer* signal = nullptr;
  OutputChannel* console = nullptr;  // for the header echoes
  const BaseName* base = nullptr;
  const CaptureTime* start = nullptr;  // of the recording's first sample
  const RunOptions* options = nullptr;
  double iq16Scale = 1;  // of the 16-bit outputs (output/iq16.h)
};

// Writes every output from the signal, each complete in its new file
// (placed later), keeping each one's first failure in its error.
void WriteSignalOutputs(RunOutputs& outputs, const SignalOutputsSource& source);

// The output whose failure is the run's: the first that failed in the fixed
// order, where one that stopped because another failed meanwhile
// (ECANCELED) gives way to that failure; nullptr when none failed.
const RunOutput* FirstFailedOutput(const RunOutputs& outputs);

// Puts the complete outputs under their names, all or none, in the fixed
// order, then removes the files they replaced. Returns the output whose
// failure is the run's (its error set), or nullptr.
const RunOutput* PlaceOutputs(RunOutputs& outputs);

// Removes every output's new file still there, unplaced: on a failure the
// outputs' own; after placing, none is left.
void AbandonOutputs(RunOutputs& outputs);
