// The Windows file helpers of windows_files.h.
#include "system/windows_files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

// Opens files by UTF-8 name through the wide Windows API and reports failures as errno values. A
// path is converted into a fixed buffer, opened as a HANDLE, and can then be wrapped in a C
// runtime descriptor that takes over closing it.
bool ToWideName(const char* name, WideName& wide) {
  // Length -1 converts up to and including the terminating null, so an empty name still counts 1
  // and 0 means failure.
  const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.text,
                                        static_cast<int>(sizeof wide.text / sizeof wide.text[0]));
  return count > 0;
}

int ErrnoFromWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    default:
      // Codes without a closer match become a general I/O error, never 0, so a failure cannot read
      // as success.
      return EIO;
  }
}

int OpenWindowsFile(const char* path, unsigned long access, unsigned long disposition, unsigned long flags,
                    void*& handle) {
  WideName name;
  if (!ToWideName(path, name)) return ENOENT;
  handle = CreateFileW(name.text, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  // On failure handle holds INVALID_HANDLE_VALUE, not null, so callers must test the returned
  // value.
  return handle == INVALID_HANDLE_VALUE ? ErrnoFromWindowsError(GetLastError()) : 0;
}

int AdoptHandle(void* handle, int& fd) {
  // Binary mode keeps the runtime from translating CR LF or stopping at Ctrl-Z.
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd >= 0) return 0;
  CloseHandle(handle);
  return EMFILE;
}

// The descriptor still owns the handle; close it through the descriptor only.
void* HandleOfDescriptor(int fd) { return reinterpret_cast<void*>(_get_osfhandle(fd)); }
