// files.h for Windows. Names are converted from UTF-8 to the system's
// UTF-16 and reach CreateFileW unchanged; descriptors wrap the handles so
// that the rest of the program sees the same ints as on POSIX systems.
#include "system/files.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cwchar>
#include <mutex>

#include "system/windows_text.h"

namespace {

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// A descriptor for a handle just opened; the handle is closed if none can
// be had.
int Adopt(HANDLE handle, int& fd) {
  fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
  if (fd >= 0) return 0;
  CloseHandle(handle);
  return EMFILE;
}

// A positional ReadFile moves the handle's file pointer, where pread
// leaves the offset alone. So that positional and sequential reads of one
// file mix as on POSIX systems, the sequential reads of a disk file opened
// for reading are positional too, at a position kept here.
struct TrackedPosition {
  int fd = -1;
  int64_t position = 0;
};
constexpr int kTrackedCapacity = 64;
TrackedPosition gTracked[kTrackedCapacity];
std::mutex gTrackedLock;

void TrackPosition(int fd) {
  std::lock_guard<std::mutex> lock(gTrackedLock);
  for (TrackedPosition& tracked : gTracked) {
    if (tracked.fd < 0) {
      tracked.fd = fd;
      tracked.position = 0;
      return;
    }
  }
}

TrackedPosition* FindTracked(int fd) {
  std::lock_guard<std::mutex> lock(gTrackedLock);
  for (TrackedPosition& tracked : gTracked) {
    if (tracked.fd == fd) return &tracked;
  }
  return nullptr;
}

void ForgetPosition(int fd) {
  std::lock_guard<std::mutex> lock(gTrackedLock);
  for (TrackedPosition& tracked : gTracked) {
    if (tracked.fd == fd) tracked.fd = -1;
  }
}

int OpenHandle(const char* path, DWORD access, DWORD disposition, DWORD flags, HANDLE& handle) {
  WideName name;
  if (!ToWideName(path, name)) return ENOENT;
  // Others may read, write, rename and remove the file meanwhile, as on
  // POSIX systems; a temporary file can then be removed while it is open.
  handle = CreateFileW(name.text, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
  return handle == INVALID_HANDLE_VALUE ? ErrnoFromWindowsError(GetLastError()) : 0;
}

}  // namespace

int OpenFileForReading(const char* path, int& fd, int64_t& length) {
  fd = -1;
  length = 0;
  HANDLE handle;
  // Backup semantics let a folder open too, so that it is told apart from a
  // missing file.
  if (int error = OpenHandle(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, handle)) return error;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    const int error = ErrnoFromWindowsError(GetLastError());
    CloseHandle(handle);
    return error;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    CloseHandle(handle);
    return EISDIR;
  }
  length = static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
  const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
  if (int error = Adopt(handle, fd)) return error;
  if (onDisk) TrackPosition(fd);
  return 0;
}

int FileLength(int fd, int64_t& length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(HandleOf(fd), &size)) return ErrnoFromWindowsError(GetLastError());
  length = static_cast<int64_t>(size.QuadPart);
  return 0;
}

namespace {

// One ReadFile of at most 1 GiB, at `offset` when one is given.
int ReadSome(int fd, void* bytes, size_t length, const int64_t* offset, size_t& got) {
  got = 0;
  const DWORD want = length < (DWORD{1} << 30) ? static_cast<DWORD>(length) : (DWORD{1} << 30);
  OVERLAPPED at{};
  if (offset != nullptr) {
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(*offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(*offset) >> 32);
  }
  DWORD count = 0;
  if (!ReadFile(HandleOf(fd), bytes, want, &count, offset != nullptr ? &at : nullptr)) {
    const DWORD error = GetLastError();
    // The end of the file at an offset, or of a pipe whose writer is gone.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    return ErrnoFromWindowsError(error);
  }
  got = count;
  return 0;
}

}  // namespace

int ReadFileBytes(int fd, void* bytes, size_t length, size_t& got) {
  TrackedPosition* tracked = FindTracked(fd);
  if (tracked == nullptr) return ReadSome(fd, bytes, length, nullptr, got);
  const int error = ReadSome(fd, bytes, length, &tracked->position, got);
  tracked->position += static_cast<int64_t>(got);
  return error;
}

int ReadFileBytesAt(int fd, void* bytes, size_t length, int64_t offset, size_t& got) {
  return ReadSome(fd, bytes, length, &offset, got);
}

int WriteFileParts(int fd, const void* first, size_t firstLength, const void* second, size_t secondLength,
                   size_t& written) {
  // No gathering write for ordinary handles: the first run, else the second.
  written = 0;
  const void* bytes = firstLength > 0 ? first : second;
  const size_t length = firstLength > 0 ? firstLength : secondLength;
  if (length == 0) return 0;
  const DWORD want = length < (DWORD{1} << 30) ? static_cast<DWORD>(length) : (DWORD{1} << 30);
  DWORD count = 0;
  if (!WriteFile(HandleOf(fd), bytes, want, &count, nullptr)) return ErrnoFromWindowsError(GetLastError());
  written = count;
  return 0;
}

int CreateNewFile(const char* path, int& fd) {
  fd = -1;
  HANDLE handle;
  if (int error = OpenHandle(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW, 0, handle)) return error;
  return Adopt(handle, fd);
}

int CloseFile(int fd) {
  ForgetPosition(fd);
  return _close(fd) == 0 ? 0 : errno;
}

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
