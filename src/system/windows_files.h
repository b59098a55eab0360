// File helpers for the Windows sources of this module only: names between
// the program's UTF-8 and the system's UTF-16, Windows error codes as errno
// values, files opened by name and their descriptors.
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

// CreateFileW on the name, with the sharing of POSIX files: others may read,
// write, rename and remove the file while it is open. Returns 0 or an errno
// value; `handle` is a HANDLE.
[[nodiscard]] int OpenWindowsFile(const char* path, unsigned long access, unsigned long disposition,
                                  unsigned long flags, void*& handle);

// A C runtime descriptor for the handle, which it then owns; on failure the
// handle is closed. Returns 0 or an errno value.
[[nodiscard]] int AdoptHandle(void* handle, int& fd);

// The handle behind a descriptor.
void* HandleOfDescriptor(int fd);
