// Output channels: standard output or a file opened for output; bytes reach
// it unchanged, zero bytes included, through a buffer the channel owns.
//
// Write errors are sticky: the first failing write records its errno in
// `error`, and everything after it is dropped. A caller checks once, with
// FlushChannel, before it relies on the bytes having arrived.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kChannelBufferSize = 65536;

struct OutputChannel {
  int fd = -1;        // the descriptor written to; -1 drops every byte
  int error = 0;      // errno of the first failed write, 0 while all is well
  size_t used = 0;    // bytes waiting in buffer
  uint64_t offset = 0;  // bytes written out so far: the file offset, for a new file
  unsigned char buffer[kChannelBufferSize];
};

// Writes `length` bytes as they are. A block of the buffer's size or more
// goes out at once, with the buffered bytes before it, in one write that
// ends on a multiple of the buffer's size in the file; the few bytes beyond
// wait in the buffer. (The page cache then holds the file in large pieces,
// which are cheaper to fill and to free.)
void WriteBytes(OutputChannel& channel, const void* bytes, size_t length);

// Writes the line end CR LF.
void WriteLineEnd(OutputChannel& channel);

// Writes out the buffer unless `length` more bytes fit in it, so that a
// caller may then format up to `length` bytes straight into the buffer.
void ReserveChannel(OutputChannel& channel, size_t length);

// Writes out every buffered byte. Returns 0 when every byte ever printed to
// the channel has been written, else the errno of the first failure.
[[nodiscard]] int FlushChannel(OutputChannel& channel);
