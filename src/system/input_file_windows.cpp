// input_file.h for Windows. A descriptor wraps the file's handle, as for the
// outputs.
#include "system/input_file.h"

#include <windows.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "system/windows_files.h"

namespace {

// A positional ReadFile moves the handle's file pointer, where pread
// leaves the offset alone. So that positional and sequential reads of one
// regular file mix as on POSIX systems, its sequential reads are
// positional too, at a position kept here.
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
  if (!ReadFile(HandleOfDescriptor(fd), bytes, want, &count, offset != nullptr ? &at : nullptr)) {
    const DWORD error = GetLastError();
    // The end of the file at an offset, or of a pipe whose writer is gone.
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    return ErrnoFromWindowsError(error);
  }
  got = count;
  return 0;
}

}  // namespace

const char* DescribeInputError(int error) {
  if (error == kErrorInputChanged) return "file changed while being read";
  return std::strerror(error);
}

int OpenInput(const char* path, InputOpening& opened) {
  opened = InputOpening();
  void* handle;
  // Backup semantics let a folder open too, so that it is told apart from a
  // missing file.
  if (int error = OpenWindowsFile(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, handle)) {
    return error;
  }
  BY_HANDLE_FILE_INFORMATION info;
  const bool onDisk = GetFileType(handle) == FILE_TYPE_DISK;
  if (onDisk && !GetFileInformationByHandle(handle, &info)) {
    const int error = ErrnoFromWindowsError(GetLastError());
    CloseHandle(handle);
    return error;
  }
  if (onDisk && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    return EISDIR;
  }
  int fd = -1;
  if (int error = AdoptHandle(handle, fd)) return error;
  opened.handle = fd;
  if (onDisk) {
    opened.kind = InputKind::kRegular;
    opened.size = static_cast<int64_t>(uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow);
    TrackPosition(fd);
  } else {
    opened.kind = InputKind::kStream;  // a pipe, the console, a device
  }
  return 0;
}

int ReadInputAt(int handle, void* buffer, size_t length, int64_t offset, size_t& got) {
  return ReadSome(handle, buffer, length, &offset, got);
}

int ReadInputNext(int handle, void* buffer, size_t length, size_t& got) {
  TrackedPosition* tracked = FindTracked(handle);
  if (tracked == nullptr) return ReadSome(handle, buffer, length, nullptr, got);
  const int error = ReadSome(handle, buffer, length, &tracked->position, got);
  tracked->position += static_cast<int64_t>(got);
  return error;
}

int InputSizeNow(int handle, int64_t& size) {
  LARGE_INTEGER length;
  if (!GetFileSizeEx(HandleOfDescriptor(handle), &length)) return ErrnoFromWindowsError(GetLastError());
  size = static_cast<int64_t>(length.QuadPart);
  return 0;
}

void CloseInput(int handle) {
  if (handle < 0) return;
  ForgetPosition(handle);
  _close(handle);
}
