// files.h for Windows. Names are converted from UTF-8 to the system's
// UTF-16 and reach CreateFileW unchanged; descriptors wrap the handles so
// that the rest of the program sees the same ints as on POSIX systems.
#include "system/files.h"
#include "system/files_internal.h"

#include <windows.h>
#include <io.h>

#include <cerrno>
#include <cstdint>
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

// No file without a name can be named later here: the named temporary
// files serve.
int CreateUnnamedFile(const char*, int& fd) {
  fd = -1;
  return ENOSYS;
}

int NameUnnamedFile(int, const char*) { return ENOSYS; }

int HoldFile(const char*, int& held) {
  held = -1;
  return ENOSYS;
}

int InspectTarget(const char* path, bool& exists) {
  exists = false;
  WideName name;
  if (!ToWideName(path, name)) return ENOENT;
  const DWORD attributes = GetFileAttributesW(name.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : ErrnoFromWindowsError(error);
  }
  // MoveFileExW refuses to replace these with "access denied".
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return EACCES;
  exists = true;
  return 0;
}

// Windows has no exchange of two names.
int ExchangeNames(const char*, const char*) { return ENOSYS; }

namespace {

int MoveEntry(const char* from, const char* to, DWORD flags) {
  WideName source;
  WideName destination;
  if (!ToWideName(from, source) || !ToWideName(to, destination)) return ENOENT;
  return MoveFileExW(source.text, destination.text, flags) ? 0 : ErrnoFromWindowsError(GetLastError());
}

}  // namespace

// A file another program holds open without sharing deletion cannot be
// renamed or replaced (a sharing violation, "Permission denied").
int RenameReplacing(const char* from, const char* to) {
  return MoveEntry(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

int RenameIfFree(const char* from, const char* to) { return MoveEntry(from, to, MOVEFILE_WRITE_THROUGH); }

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

namespace {

uint64_t HashWide(uint64_t hash, const wchar_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint16_t>(text[i])) * 1099511628211ull;
  return hash;
}

// `name` in the folder's path, as UTF-16: false when it does not fit.
bool NameInFolder(const FolderLock& folder, const char* name, WideName& wide) {
  if (!ToWideName(folder.path, wide)) return false;
  size_t length = wcslen(wide.text);
  const size_t capacity = sizeof wide.text / sizeof wide.text[0];
  if (length + 2 >= capacity) return false;
  wide.text[length++] = L'\\';
  const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.text + length,
                                        static_cast<int>(capacity - length));
  return count > 0;
}

}  // namespace

// The folder is known by its full path, case folded as the file system
// folds it: the mutex's name is made from that.
int OpenFolder(const char* path, FolderLock& folder) {
  folder = FolderLock();
  WideName name;
  WideName full;
  if (!ToWideName(path, name)) return ENOENT;
  const DWORD capacity = sizeof full.text / sizeof full.text[0];
  const DWORD length = GetFullPathNameW(name.text, capacity, full.text, nullptr);
  if (length == 0 || length >= capacity) return ENAMETOOLONG;
  const DWORD attributes = GetFileAttributesW(full.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return ErrnoFromWindowsError(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ENOTDIR;
  size_t end = length;
  while (end > 3 && (full.text[end - 1] == L'\\' || full.text[end - 1] == L'/')) --end;
  CharUpperBuffW(full.text, static_cast<DWORD>(end));
  folder.path = path;
  folder.id[0] = HashWide(14695981039346656037ull, full.text, end);
  folder.id[1] = end;
  return 0;
}

// A mutex the system hands on as abandoned when its holder dies. Where none
// can be made (another user's of the same name), the placing goes on
// without.
int LockFolder(FolderLock& folder, unsigned waitMilliseconds) {
  folder.locked = false;
  wchar_t name[64];
  swprintf(name, sizeof name / sizeof name[0], L"Global\\spectrum2iq-placing-%016llx-%llx",
           static_cast<unsigned long long>(folder.id[0]), static_cast<unsigned long long>(folder.id[1]));
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) return 0;
  const DWORD waited = WaitForSingleObject(mutex, waitMilliseconds);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return waited == WAIT_TIMEOUT ? EBUSY : 0;
  }
  folder.handle = mutex;
  folder.locked = true;
  return 0;
}

void CloseFolder(FolderLock& folder) {
  if (folder.handle != nullptr) {
    ReleaseMutex(folder.handle);
    CloseHandle(folder.handle);
  }
  folder = FolderLock();
}

void ListFolder(const FolderLock& folder, void (*visit)(void*, const char*), void* context) {
  WideName pattern;
  if (!NameInFolder(folder, "*", pattern)) return;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.text, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    char name[MAX_PATH * 3 + 1];
    if (WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, nullptr, nullptr) <= 0) continue;
    if (IsDotOrDotDot(name)) continue;
    visit(context, name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

int RemoveInFolder(const FolderLock& folder, const char* name) {
  WideName wide;
  if (!NameInFolder(folder, name, wide)) return ENAMETOOLONG;
  return DeleteFileW(wide.text) ? 0 : ErrnoFromWindowsError(GetLastError());
}

int RenameInFolderIfFree(const FolderLock& folder, const char* from, const char* to) {
  WideName source;
  WideName destination;
  if (!NameInFolder(folder, from, source) || !NameInFolder(folder, to, destination)) return ENAMETOOLONG;
  return MoveFileExW(source.text, destination.text, 0) ? 0 : ErrnoFromWindowsError(GetLastError());
}

int RemoveFile(const char* path) {
  WideName name;
  if (!ToWideName(path, name)) return ENOENT;
  return DeleteFileW(name.text) ? 0 : ErrnoFromWindowsError(GetLastError());
}

unsigned long CurrentProcessId() { return GetCurrentProcessId(); }

uint32_t HostHash() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &length)) length = 0;
  uint32_t hash = 2166136261u;
  for (DWORD i = 0; i < length; ++i) hash = (hash ^ static_cast<uint16_t>(name[i])) * 16777619u;
  return hash;
}

bool ProcessMayBeRunning(unsigned long pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return !ended;
}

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
