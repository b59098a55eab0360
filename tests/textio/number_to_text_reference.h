// A slow, plainly exact rendering of the real text, kept as the yardstick for
// FormatSingle: the same contract, computed from the full decimal expansion
// of the value instead of integer shortcuts. Tests and benchmarks use it.
#pragma once

int FormatSingleReference(float value, char* out);
