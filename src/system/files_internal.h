// Shared by the platform sources of files.h. Private to the system module.
#pragma once

#include <cstdint>

#include "system/files.h"

// The number HostTag writes out: from the host's name (and on Linux its
// process namespace), per platform.
uint32_t HostHash();

// True for the names "." and "..".
bool IsDotOrDotDot(const char* name);
