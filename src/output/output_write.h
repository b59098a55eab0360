// What every output's write function is given, and the one shape such a
// function has. The run creates each output's file, calls its write
// function to print the bytes, and completes and places the file itself.
#pragma once

#include <cstddef>

#include "common/types.h"
#include "system/channel.h"

struct OutputWork {
  const ComplexBuffer* signal = nullptr;  // the time-domain signal
  OutputChannel* console = nullptr;       // for outputs that echo on the console
  MemorySpan memory;                      // the output's own span of working memory; may be empty
  unsigned workers = 0;                   // threads it may start beside the calling thread
  // Work of the run's own for the calling thread, for an output that
  // formats on worker threads: called once the workers are under way and
  // before the output's first byte is printed. It returns false when the
  // run has failed meanwhile, and the output then stops (ECANCELED).
  bool (*meanwhile)(void* context) = nullptr;
  void* meanwhileContext = nullptr;
  // What the run knows of the observation, for outputs that describe it.
  const char* baseName = nullptr;      // the base name; the text file is <baseName>.txt
  const char* captureStart = nullptr;  // the first sample's time as RFC 3339 UTC text, or null
  const char* recorder = nullptr;      // the program and its version
  // The first sample's moment and the moment the last one ends, both null
  // when the header names no real moment (captureStart is then null too).
  const UtcMoment* captureFirst = nullptr;
  const UtcMoment* captureEnd = nullptr;
  bool frequencyGiven = false;  // the centre frequency, when the user gave it
  double frequencyHz = 0;
  // The 16-bit outputs' scale (output/iq16.h: Iq16Scale of the signal), set
  // by the run when it writes them.
  double iq16Scale = 1;
};

// Prints an output's bytes to out. Returns 0, or an errno value for a
// failure of its own (write errors stay in out.error, for the run's
// completion of the file to report).
using OutputWrite = int (*)(OutputChannel& out, const OutputWork& work);
