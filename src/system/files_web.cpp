// files.h for the web page: the outputs are kept by the page's worker
// (host_web.h), which offers them for download once the run is over. A page
// has no interruptions to clean up after: closing it ends the worker, and
// its files go with it.
#include "system/files.h"
#include "system/files_internal.h"

#include <cerrno>

#include "system/host_web.h"

int WriteFileParts(int fd, const void* first, size_t firstLength, const void* second, size_t secondLength,
                   size_t& written) {
  written = 0;
  if (int error = HostWrite(fd, first, firstLength, second, secondLength)) return error;
  written = firstLength + secondLength;
  return 0;
}

int CreateNewFile(const char* path, int& fd) { return HostCreate(path, fd); }

int CloseFile(int fd) {
  HostClose(fd);
  return 0;
}

// The page's files are Blob parts: none is made without a name, so the
// named temporary files serve.
int CreateUnnamedFile(const char*, int& fd) {
  fd = -1;
  return ENOSYS;
}

int NameUnnamedFile(int, const char*) { return ENOSYS; }

int HoldFile(const char*, int& held) {
  held = -1;
  return ENOSYS;
}

// Each run starts in an empty folder of its own: nothing stands at a
// target before the run's own file.
int InspectTarget(const char*, bool& exists) {
  exists = false;
  return 0;
}

int ExchangeNames(const char*, const char*) { return ENOSYS; }

int RenameReplacing(const char* from, const char* to) { return HostRename(from, to); }

int RenameIfFree(const char* from, const char* to) { return HostRename(from, to); }

bool IsPathSeparator(char c) { return c == '/'; }

// One run at a time in a page, in a folder of its own: nothing to lock or
// tidy.
int OpenFolder(const char* path, FolderLock& folder) {
  folder = FolderLock();
  folder.path = path;
  return 0;
}

int LockFolder(FolderLock& folder, unsigned) {
  folder.locked = false;
  return 0;
}

void CloseFolder(FolderLock& folder) { folder = FolderLock(); }

void ListFolder(const FolderLock&, void (*)(void*, const char*), void*) {}

int RemoveInFolder(const FolderLock&, const char*) { return ENOENT; }

int RenameInFolderIfFree(const FolderLock&, const char*, const char*) { return ENOENT; }

int RemoveFile(const char* path) { return HostRemove(path); }

unsigned long CurrentProcessId() { return 1; }

// One host: the tag is "00000000".
uint32_t HostHash() { return 0; }

bool ProcessMayBeRunning(unsigned long) { return true; }

void InstallInterruptCleanup(void (*)()) {}

void HoldInterruptions(HeldInterruptions&) {}

void ReleaseInterruptions(const HeldInterruptions&) {}
