// The fixed-size radix-2 transform, its two tables, and the unscaled inverse
// built from it. Every rounding is fixed: the results are the same bits on
// every run and every machine.
#pragma once

#include "common/types.h"

// The twiddle table as computed when the program was compiled, in its
// read-only data: a run computes nothing for it and its first reads map it
// from the program's file. Null where the program holds none (the web
// page, whose download it would enlarge); BuildTwiddleTable fills it there,
// with the same bits. The bit-reverse table is not stored: building it
// takes some 20 microseconds, and a stored one would add 1 MiB to the
// program and to every run's resident memory.
const TwiddleTable* StoredTwiddleTable();

// Fills every element: W_k = (cos t, -sin t) for t = 2 kPiSingle k / N,
// k = 0 .. N/2 - 1, each rounded once to binary32.
void BuildTwiddleTable(TwiddleTable& table);

// Fills every entry with its index's 18-bit reversal.
void BuildBitReverseTable(BitReverseTable& table);

// In place, spectrum in centred order to time-domain signal: half swap,
// conjugation, the forward transform, conjugation. No scaling. Needs both
// tables built. Every NaN the forward transform leaves is the default NaN
// 0xFFC00000, whatever NaNs the input held, so imaginary NaNs read
// 0x7FC00000 after the final conjugation. The passes are shared among up to
// `threads` threads, the calling one included, where the processor runs the
// vector kernels; the results are the same bits for any count.
void InverseTransform(ComplexBuffer& buffer, const TwiddleTable& twiddles,
                      const BitReverseTable& reversal, unsigned threads);
