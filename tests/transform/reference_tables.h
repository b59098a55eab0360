// The transform's tables built literally, the yardstick for the product's
// builders (transform/transform.h): for the tests and the benchmarks.
#pragma once

#include "common/types.h"

// Twiddle factors from cosl and sinl of the exact angle, each rounded once
// to binary32.
void BuildTwiddleTableReference(TwiddleTable& table);

// Bit reversal by 18 literal halving steps per entry.
void BuildBitReverseTableReference(BitReverseTable& table);
