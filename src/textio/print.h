// The print operations: text and numbers written to an output channel,
// each line ended by the print that ends it (CR LF).
#pragma once

#include <cstddef>
#include <cstdint>

#include "system/channel.h"

// Writes `length` characters of text (any bytes); then CR LF when endsLine.
void PrintText(OutputChannel& channel, const char* text, size_t length, bool endsLine);

// Writes the integer text of value and one blank; then CR LF when endsLine.
void PrintInt32(OutputChannel& channel, int32_t value, bool endsLine);

// Writes the real text of value, no blank after it; then CR LF when endsLine.
void PrintSingle(OutputChannel& channel, float value, bool endsLine);
