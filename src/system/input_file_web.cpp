// input_file.h for the web page: the chosen file, read in slices through the
// page's worker (host_web.h). Every file there has a size: none is a stream.
#include "system/input_file.h"

#include <cstring>

#include "system/host_web.h"

const char* DescribeInputError(int error) {
  if (error == kErrorInputChanged) return "file changed while being read";
  return std::strerror(error);
}

int OpenInput(const char* path, InputOpening& opened) {
  opened = InputOpening();
  int handle = -1;
  int64_t size = 0;
  if (int error = HostOpen(path, handle, size)) return error;
  opened.handle = handle;
  opened.kind = InputKind::kRegular;
  opened.size = size;
  return 0;
}

int ReadInputAt(int handle, void* buffer, size_t length, int64_t offset, size_t& got) {
  return HostRead(handle, buffer, length, offset, got);
}

int ReadInputNext(int handle, void* buffer, size_t length, size_t& got) {
  return HostRead(handle, buffer, length, -1, got);
}

int InputSizeNow(int handle, int64_t& size) { return HostSize(handle, size); }

void CloseInput(int handle) {
  if (handle >= 0) HostClose(handle);
}
