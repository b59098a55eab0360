// host_web.h through the page's worker: each call goes to the object the
// worker hands the module as `host` (web/worker/run_folder.js), which
// answers a count or a failure.
#include "system/host_web.h"

#include <emscripten.h>

#include <cerrno>

// A failure is answered with a negated errno value, which the module hands
// the worker as it starts, under the names the worker uses.
EM_JS(void, s2i_host_take_failures, (int notFound, int exists, int unreadable, int badHandle), {
  Module["host"].failures = {notFound: -notFound, exists: -exists, unreadable: -unreadable, badHandle: -badHandle};
});

namespace {

const bool kFailuresHanded = (s2i_host_take_failures(ENOENT, EEXIST, EIO, EBADF), true);

int ErrorOf(int code) { return -code; }

}  // namespace

EM_JS(int, s2i_host_open, (const char* name), { return Module["host"].open(UTF8ToString(name)); });
EM_JS(double, s2i_host_size, (int handle), { return Module["host"].size(handle); });
// In the module that may wait (web/CMakeLists.txt), the text's bytes may be
// on their way: the module then unwinds to the worker's event loop and
// resumes with the count once they are here; otherwise the call returns at
// once. The other module is only given a text read ahead whole.
EM_JS(int, s2i_host_read, (int handle, void* buffer, size_t length, double offset), {
  const read = () => Module["host"].read(handle, HEAPU8.subarray(buffer, buffer + length), offset);
  if (typeof Asyncify === "undefined") return read();
  return Asyncify.handleSleep((wakeUp) => {
    const got = read();
    if (typeof got === "number") wakeUp(got);
    else got.then(wakeUp);
  });
});
EM_JS(int, s2i_host_create, (const char* name), { return Module["host"].create(UTF8ToString(name)); });
EM_JS(int, s2i_host_write, (int fd, const void* first, size_t firstLength, const void* second, size_t secondLength), {
  return Module["host"].write(fd, HEAPU8.subarray(first, first + firstLength),
                              HEAPU8.subarray(second, second + secondLength));
});
EM_JS(void, s2i_host_close, (int handle), { Module["host"].close(handle); });
EM_JS(int, s2i_host_rename, (const char* from, const char* to),
      { return Module["host"].rename(UTF8ToString(from), UTF8ToString(to)); });
EM_JS(int, s2i_host_remove, (const char* name), { return Module["host"].remove(UTF8ToString(name)); });

int HostOpen(const char* name, int& handle, int64_t& size) {
  handle = -1;
  size = 0;
  const int opened = s2i_host_open(name);
  if (opened < 0) return ErrorOf(opened);
  handle = opened;
  size = static_cast<int64_t>(s2i_host_size(opened));
  return 0;
}

int HostRead(int handle, void* buffer, size_t length, int64_t offset, size_t& got) {
  got = 0;
  const int count = s2i_host_read(handle, buffer, length, static_cast<double>(offset));
  if (count < 0) return ErrorOf(count);
  got = static_cast<size_t>(count);
  return 0;
}

int HostSize(int handle, int64_t& size) {
  const double now = s2i_host_size(handle);
  // The sign is tested while the value is still a double, so only failure codes are narrowed to
  // int: -4.0 becomes -4 and then EBADF, while a size of 3000000000 never meets that cast.
  if (now < 0) return ErrorOf(static_cast<int>(now));
  size = static_cast<int64_t>(now);
  return 0;
}

int HostCreate(const char* name, int& fd) {
  fd = -1;
  const int created = s2i_host_create(name);
  if (created < 0) return ErrorOf(created);
  fd = created;
  return 0;
}

int HostWrite(int fd, const void* first, size_t firstLength, const void* second, size_t secondLength) {
  const int result = s2i_host_write(fd, first, firstLength, second, secondLength);
  // Any result that is not negative means both runs were taken whole; WriteFileParts relies on
  // this when it reports the sum of the two lengths as written.
  return result < 0 ? ErrorOf(result) : 0;
}

void HostClose(int handle) { s2i_host_close(handle); }

int HostRename(const char* from, const char* to) {
  const int result = s2i_host_rename(from, to);
  return result < 0 ? ErrorOf(result) : 0;
}

int HostRemove(const char* name) {
  const int result = s2i_host_remove(name);
  return result < 0 ? ErrorOf(result) : 0;
}
