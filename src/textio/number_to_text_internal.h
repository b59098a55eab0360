// Private to textio, its tests and benchmarks: the two paths of
// FormatSinglePairs apart.
#pragma once

#include <cstddef>

#include "textio/number_to_text.h"

// The same bytes as FormatSinglePairs, one FormatSingle after another: the
// plain path that the vector path is checked against.
size_t FormatSinglePairsPlain(const float* elements, size_t pairCount, char* out);

// True when FormatSinglePairs takes the vector path on this processor.
bool FormatSinglePairsIsVectorized();
