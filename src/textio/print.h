// The print operations: numbers written as text to an output channel.
#pragma once

#include <cstdint>

#include "system/channel.h"

// Writes the integer text of value and one blank; then CR LF when endsLine.
void PrintInt32(OutputChannel& channel, int32_t value, bool endsLine);

// Writes the real text of value, no blank after it; then CR LF when endsLine.
void PrintSingle(OutputChannel& channel, float value, bool endsLine);
