// One output file at a time, for tests and benchmarks: the placing of
// output_file.h for a set of one.
#pragma once

#include "system/output_file.h"

// Flushes, closes and puts the file in the target's place (an entry there
// is replaced, never written through). Returns 0 or the errno of the first
// failure, in which case the temporary file is removed and the target left
// as it was.
[[nodiscard]] int CommitOutputFile(OutputFile& file);

// The first half of CommitOutputFile: PlaceOutputFiles for this file alone.
// The earlier entry then waits for RemoveReplacedFile: without a name
// where the new file had none until now, else under the temporary name.
[[nodiscard]] int PlaceOutputFile(OutputFile& file);
