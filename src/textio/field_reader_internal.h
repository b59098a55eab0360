// Private to textio, its tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/field_reader.h"

// The field reader character by character, straight from the rules
// (field_literal.cpp); the in-place reads (field_in_place.cpp) must give
// exactly what this gives. It leaves the file in a state from which either path may go on.
void ReadFieldLiteral(TextInputFile& file, Field& field);

// For tests: the file offset of the next byte not yet delivered, and the
// number of characters handed back and waiting.
int64_t TextReadPosition(const TextInputFile& file);
int TextHandedBackCount(const TextInputFile& file);

// For tests: the bytes asked of each read of the file (at least 1, at most
// kTextBufferSize), so that refills fall anywhere in a text.
void SetTextReadSize(TextInputFile& file, size_t bytes);

// For tests: whether the file is open, and the size its data end at for
// the end test (the size measured at opening, or a part's end).
bool TextInputIsOpen(const TextInputFile& file);
int64_t TextInputSize(const TextInputFile& file);
