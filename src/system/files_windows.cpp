// files.h for Windows. Names are converted from UTF-8 to the system's
// UTF-16 and reach CreateFileW unchanged; descriptors wrap the handles so
// that the rest of the program sees the same ints as on POSIX systems.
#include "system/files.h"

#include <windows.h>
#include <io.h>

#include <cerrno>
#include <cwchar>

#include "system/windows_files.h"


int WriteFileParts(int fd, const void* first, size_t firstLength, const void* second, size_t secondLength,
                   size_t& written) {
  // No gathering write for ordinary handles: the first run, else the second.
  written = 0;
  const void* bytes = firstLength > 0 ? first : second;
  const size_t length = firstLength > 0 ? firstLength : secondLength;
  if (length == 0) return 0;
  const DWORD want = length < (DWORD{1} << 30) ? static_cast<DWORD>(length) : (DWORD{1} << 30);
  DWORD count = 0;
  if (!WriteFile(HandleOfDescriptor(fd), bytes, want, &count, nullptr)) return ErrnoFromWindowsError(GetLastError());
  written = count;
  return 0;
}

int CreateNewFile(const char* path, int& fd) {
  fd = -1;
  void* handle;
  if (int error = OpenWindowsFile(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, 0, handle)) return error;
  return AdoptHandle(handle, fd);
}

int CloseFile(int fd) { return _close(fd) == 0 ? 0 : errno; }

// MoveFileExW replaces the target in one step; the old file is gone when
// it returns, so nothing is left to remove. It fails on a read-only target
// and on one that another program holds open without sharing deletion.
int PutFileInPlace(const char* temp, const char* target, bool& replaced) {
  replaced = false;
  WideName from;
  WideName to;
  if (!ToWideName(temp, from) || !ToWideName(target, to)) return ENOENT;
  if (!MoveFileExW(from.text, to.text, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return ErrnoFromWindowsError(GetLastError());
  }
  return 0;
}

void PutFileBack(const char*, const char*, bool replaced) {
  (void)replaced;  // never set here: MoveFileExW left no earlier file to put back
}

int RemoveFile(const char* path) {
  WideName name;
  if (!ToWideName(path, name)) return ENOENT;
  return DeleteFileW(name.text) ? 0 : ErrnoFromWindowsError(GetLastError());
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

namespace {

void (*volatile gCleanup)() = nullptr;
volatile LONG gInstalled = 0;

// Runs on a thread of its own while the others go on. After the cleanup
// the process ends at once with the status of an interrupted console
// program, as a POSIX process dies of its signal: no exit handlers run
// beside the run's threads, and none finishes an output meanwhile.
BOOL WINAPI CleanUpOnInterruption(DWORD) {
  if (gCleanup != nullptr) gCleanup();
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

void InstallInterruptCleanup(void (*cleanup)()) {
  if (InterlockedCompareExchange(&gInstalled, 1, 0) != 0) return;
  gCleanup = cleanup;
  SetConsoleCtrlHandler(CleanUpOnInterruption, TRUE);
}

// The cleanup runs on a thread of its own: there is nothing to hold.
void HoldInterruptions(HeldInterruptions&) {}
void ReleaseInterruptions(const HeldInterruptions&) {}
