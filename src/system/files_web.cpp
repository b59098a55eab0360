// files.h for the web page: the outputs are kept by the page's worker
// (host_web.h), which offers them for download once the run is over. A page
// has no interruptions to clean up after: closing it ends the worker, and
// its files go with it.
#include "system/files.h"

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

// A rename that replaces the target, as on Windows: nothing is left to
// remove afterwards.
int PutFileInPlace(const char* temp, const char* target, bool& replaced) {
  replaced = false;
  return HostRename(temp, target);
}

// Each run starts in an empty folder of its own, so nothing stood at the
// target before: removing the new file gives that back.
void PutFileBack(const char*, const char* target, bool) { (void)HostRemove(target); }

int RemoveFile(const char* path) { return HostRemove(path); }

unsigned long CurrentProcessId() { return 1; }

void InstallInterruptCleanup(void (*)()) {}

void HoldInterruptions(HeldInterruptions&) {}

void ReleaseInterruptions(const HeldInterruptions&) {}
