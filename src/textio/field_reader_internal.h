// Private to textio, its tests and benchmarks.
#pragma once

#include "textio/field_reader.h"

// The field reader character by character, straight from the rules; the
// fast in-buffer path of ReadField must give exactly what this gives. It
// leaves the file in a state from which either path may go on.
void ReadFieldLiteral(TextInputFile& file, Field& field);
