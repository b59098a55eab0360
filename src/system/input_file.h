// Files opened for reading: the text input and the read-back of fft.dat.
//
// A regular file is read at any offset and has a size measured when it is
// opened; anything else that can be read (a FIFO, a pipe, a terminal, a
// character device) is a stream, read from start to end in order. Reads
// report how many bytes came; none means the end of the data. Plain values
// only: each platform implements this header in a source of its own
// (input_file_posix.cpp, input_file_windows.cpp, input_file_web.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

// Not an errno value: the data of a regular file ended before the size it
// had when it was opened (another program shortened it meanwhile).
constexpr int kErrorInputChanged = -2;

// What a failure reads as: the system's text for an errno value, or this
// module's own for the values above.
const char* DescribeInputError(int error);

enum class InputKind { kRegular, kStream };

struct InputOpening {
  int handle = -1;
  InputKind kind = InputKind::kRegular;
  int64_t size = 0;  // a regular file's size at opening; 0 for a stream
};

// Opens path for reading. Returns 0, or an errno value (EISDIR for a
// folder) with nothing open.
[[nodiscard]] int OpenInput(const char* path, InputOpening& opened);

// Reads up to `length` bytes at `offset` of a regular file. Returns 0 or an
// errno value; `got` is the bytes that came, 0 at or after the end.
[[nodiscard]] int ReadInputAt(int handle, void* buffer, size_t length, int64_t offset, size_t& got);

// Reads up to `length` bytes from where the last sequential read ended
// (the start, at first). Waits for a stream's data. Returns 0 or an errno
// value; `got` is the bytes that came, 0 at the end of the data.
[[nodiscard]] int ReadInputNext(int handle, void* buffer, size_t length, size_t& got);

// The size of the open regular file now. Returns 0 or an errno value.
[[nodiscard]] int InputSizeNow(int handle, int64_t& size);

void CloseInput(int handle);
