// The page's side of the files, for the web sources of input_file.h and
// files.h. The page's worker (web/worker.js) keeps the files: the chosen
// text as the browser's File, read in slices, and each output as the list of
// Blob parts it was written in, so the WebAssembly memory holds no file.
// Names are UTF-8 text. Each call returns 0 (or a count) or an errno value
// as the other platforms' calls do.
#pragma once

#include <cstddef>
#include <cstdint>

// Opens the named file for reading: one the page was given, or an output
// this run created. `size` is its length in bytes now.
[[nodiscard]] int HostOpen(const char* name, int& handle, int64_t& size);

// Reads up to `length` bytes at `offset`, or from where the last such read
// ended when offset is negative. `got` is 0 at the end.
[[nodiscard]] int HostRead(int handle, void* buffer, size_t length, int64_t offset, size_t& got);

// The file's length in bytes now.
[[nodiscard]] int HostSize(int handle, int64_t& size);

// Creates a new, empty output (EEXIST when the name is taken). Descriptor
// 1 is standard output, whose bytes the page keeps as console.out.
[[nodiscard]] int HostCreate(const char* name, int& fd);

// Appends the first run of bytes and then the second.
[[nodiscard]] int HostWrite(int fd, const void* first, size_t firstLength, const void* second,
                            size_t secondLength);

void HostClose(int handle);

// Gives the file `from` the name `to`, replacing a file of that name.
[[nodiscard]] int HostRename(const char* from, const char* to);

[[nodiscard]] int HostRemove(const char* name);
