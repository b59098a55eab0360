// How many threads each step of a run may use: one policy, decided here
// and handed to the steps as numbers.
#pragma once

// The most worker threads worth starting beside the calling thread, per
// step: the import's text conversion, the transform's passes and the
// dump's formatting. Three dump workers keep ahead of the calling thread's
// writes; more only cost CPU time (docs/measurements.md).
constexpr unsigned kMostImportWorkers = 4;
constexpr unsigned kMostTransformHelpers = 3;
constexpr unsigned kMostDumpWorkers = 3;

// Worker threads worth starting beside the calling thread for a step that
// can use up to `most`: one fewer than the cores idle at this moment, at
// most `most`; none on a single core or on a machine busy with other work,
// where threads would only take turns. Asked as each step starts, so that
// a step sees the machine as it is then.
unsigned WorkersForStep(unsigned most);
