// For the Windows sources of this module only: names between the program's
// UTF-8 and the system's UTF-16, and Windows error codes as errno values.
#pragma once

#include <cstddef>

#include "system/output_file.h"

struct WideName {
  wchar_t text[kOutputPathCapacity];
};

// False when `name` is not valid UTF-8 or does not fit.
[[nodiscard]] bool ToWideName(const char* name, WideName& wide);

// The errno value that tells a user the same as the Windows error code.
int ErrnoFromWindowsError(unsigned long error);
