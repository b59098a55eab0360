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
};

// Prints an output's bytes to out. Returns 0, or an errno value for a
// failure of its own (write errors stay in out.error, for the run's
// completion of the file to report).
using OutputWrite = int (*)(OutputChannel& out, const OutputWork& work);
