// input_file.h for POSIX systems.
#include "system/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Texts of 2 GiB and more, and positions beyond, on 32-bit targets too (the
// build sets _FILE_OFFSET_BITS=64 there).
static_assert(sizeof(off_t) >= sizeof(int64_t), "64-bit file offsets");

const char* DescribeInputError(int error) {
  // Tested first because -2 is no errno value and strerror has no text of ours for it.
  if (error == kErrorInputChanged) return "file changed while being read";
  return std::strerror(error);
}

int OpenInput(const char* path, InputOpening& opened) {
  // The reset comes first so that every failure below leaves handle at -1, which CloseInput
  // ignores.
  opened = InputOpening();
  int fd;
  // Opening a FIFO can wait for a writer, and a signal handled meanwhile ends the wait with EINTR;
  // the open is then simply tried again.
  do {
    fd = open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    // Saved before close, which may overwrite errno.
    const int failure = errno;
    close(fd);
    return failure;
  }
  // A read-only open succeeds on a folder, so it has to be turned away here.
  if (S_ISDIR(status.st_mode)) {
    close(fd);
    return EISDIR;
  }
  opened.handle = fd;
  if (S_ISREG(status.st_mode)) {
    opened.kind = InputKind::kRegular;
    opened.size = static_cast<int64_t>(status.st_size);
  } else {
    opened.kind = InputKind::kStream;  // block devices are read in order too
    opened.size = 0;
  }
  return 0;
}

int ReadInputAt(int handle, void* buffer, size_t length, int64_t offset, size_t& got) {
  got = 0;
  for (;;) {
    // pread leaves the descriptor's own offset alone, so these reads do not disturb the position
    // ReadInputNext continues from. A count below length is passed on as it is.
    const ssize_t count = pread(handle, buffer, length, static_cast<off_t>(offset));
    if (count >= 0) {
      got = static_cast<size_t>(count);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int ReadInputNext(int handle, void* buffer, size_t length, size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t count = read(handle, buffer, length);
    if (count >= 0) {
      got = static_cast<size_t>(count);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int InputSizeNow(int handle, int64_t& size) {
  struct stat status;
  if (fstat(handle, &status) != 0) return errno;
  size = static_cast<int64_t>(status.st_size);
  return 0;
}

void CloseInput(int handle) {
  if (handle >= 0) close(handle);
}
