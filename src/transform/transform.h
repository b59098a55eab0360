// The fixed-size radix-2 transform, its two tables, and the unscaled inverse
// built from it. Every rounding is fixed: the results are the same bits on
// every run and every machine.
#pragma once

#include "common/types.h"

// Fills every element: W_k = (cos t, -sin t) for t = 2 kPiSingle k / N,
// k = 0 .. N/2 - 1, each rounded once to binary32.
void BuildTwiddleTable(TwiddleTable& table);

// Fills every entry with its index's 18-bit reversal.
void BuildBitReverseTable(BitReverseTable& table);

// In place, the forward decimation-in-time transform: bit-reverse
// permutation, then 18 stages of butterflies. Needs both tables built.
// Every NaN in the result is the default NaN 0xFFC00000, whatever NaNs the
// input held (so the inverse's final conjugation leaves 0x7FC00000 in
// imaginary parts). The passes are shared among up to `threads` threads,
// the calling one included, where the processor runs the vector kernels;
// the results are the same bits for any count.
void ForwardTransform(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                      const BitReverseTable& reversal, unsigned threads);

// In place, spectrum in centred order to time-domain signal: half swap,
// conjugation, ForwardTransform, conjugation. No scaling. Threads as for
// ForwardTransform.
void InverseTransform(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                      const BitReverseTable& reversal, unsigned threads);
