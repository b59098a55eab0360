// Output files that appear under their name only once complete.
//
// BeginOutputFile creates a new temporary file in the target's folder and
// points the channel at it; CommitOutputFile writes out the buffer, closes
// the file and puts it in the target's place in one step. Until then an
// earlier file of the same name stays as it was. Outputs may be begun and
// committed on several threads at once. If the process is stopped by SIGINT, SIGTERM,
// SIGHUP or SIGPIPE while temporary files exist, they are removed first.
#pragma once

#include "textio/print.h"

constexpr size_t kOutputPathCapacity = 4096;

struct OutputFile {
  OutputChannel channel;             // print to this; channel.fd is readable too
  char target[kOutputPathCapacity];  // the name the file gets when committed
  char temp[kOutputPathCapacity];    // the temporary name; empty when none exists
};

// Creates the temporary file (mode 0666 less the umask) and opens it for
// reading and writing. Returns 0 or an errno value; on failure nothing exists.
[[nodiscard]] int BeginOutputFile(OutputFile& file, const char* target);

// Flushes, closes and puts the file in the target's place (a regular file
// there is replaced, never written through). Returns 0 or the errno of the
// first failure, in which case the temporary file is removed and the target
// left untouched.
[[nodiscard]] int CommitOutputFile(OutputFile& file);

// Closes and removes the temporary file, if any. Safe to call at any time.
void AbandonOutputFile(OutputFile& file);
