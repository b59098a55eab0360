// Files by descriptor: the file calls of the outputs (input_file.h has
// those of the inputs), and the cleanup on an interruption. Names are UTF-8
// text; a descriptor is an int of the C runtime on every platform (on
// Windows it wraps the file's handle). Bytes pass unchanged, with no
// translation of line ends. Each call that can fail returns 0 or an errno
// value; an interrupted call is retried inside. Each platform implements
// this header in a source of its own (files_posix.cpp, files_windows.cpp,
// files_web.cpp for the web page).
#pragma once

#include <cstddef>
#include <cstdint>

// Writes the first run of bytes and then the second, in one system call
// where the platform allows; `written` may fall short of both lengths, and
// is never 0 on success unless both are empty.
[[nodiscard]] int WriteFileParts(int fd, const void* first, size_t firstLength, const void* second,
                                 size_t secondLength, size_t& written);

// Creates a new file for reading and writing: it must not exist (EEXIST
// when it does). Mode 0666 less the umask where files have modes.
[[nodiscard]] int CreateNewFile(const char* path, int& fd);

// Creates a file without a name in the folder `folder`, open for reading and
// writing (mode 0666 less the umask), where the file system offers one that
// can be given a name later (Linux O_TMPFILE, named through /proc). It
// vanishes with its descriptor unless NameUnnamedFile named it, so a process
// killed meanwhile leaves nothing. Any failure leaves nothing either: where
// such files are refused (EOPNOTSUPP and others; always on Windows) the
// caller creates a named file instead.
[[nodiscard]] int CreateUnnamedFile(const char* folder, int& fd);

// Gives the file of CreateUnnamedFile, still open at fd, the name `path` in
// its folder; `path` must not exist (EEXIST when it does).
[[nodiscard]] int NameUnnamedFile(int fd, const char* path);

// Keeps the storage of the file at `path` (the file itself, not one a
// symbolic link names) until CloseFile(held): a removal of its last name is
// then quick, and the slow freeing of a large file comes at the close. Only
// for folders that took an unnamed file, whose file systems free such a
// file at the close instead of keeping it under a hidden name. Returns 0 or
// an errno value (ENOENT where nothing stands), with held = -1 on failure.
[[nodiscard]] int HoldFile(const char* path, int& held);

// Closes the descriptor; the result can be the first report of a failed
// write (quota, network file systems).
[[nodiscard]] int CloseFile(int fd);

// Puts the complete, closed file at `temp` in the place of `target` in one
// step: `target` names the old or the new file at every moment. Where the
// old file survives the step under the name `temp` (the names were
// exchanged), `replaced` is set and the caller removes it; otherwise the
// old file is gone and `temp` names nothing.
[[nodiscard]] int PutFileInPlace(const char* temp, const char* target, bool& replaced);

// Undoes a PutFileInPlace of the same names: exchanges them back where
// they were exchanged, else removes the new file from `target` where that
// gives back what stood there (nothing, on POSIX systems); on Windows,
// where the old file is gone, leaves the new one.
void PutFileBack(const char* temp, const char* target, bool replaced);

[[nodiscard]] int RemoveFile(const char* path);

// The process's number, for names no other running process uses.
unsigned long CurrentProcessId();

// On an interruption that ends the process (Ctrl-C, Ctrl-\, a closed
// console, a termination request, a broken pipe, the CPU-time limit, an
// alarm or a user signal the program gives no meaning), `cleanup` runs
// first; the process then ends as the interruption would have ended it,
// even where that would not end it (process 1 of a namespace). `cleanup`
// may run inside a signal handler or on a thread of its own: it may only
// remove files (RemoveFile) and use lock-free atomics. A write beyond the
// file-size limit fails (EFBIG) instead of ending the process. Installed
// once; later calls do nothing.
void InstallInterruptCleanup(void (*cleanup)());

// Keeps the interruptions from the calling thread until released, so that
// the cleanup does not run on it meanwhile (POSIX signals); where the
// cleanup runs on a thread of its own (Windows), does nothing.
struct HeldInterruptions {
  alignas(16) unsigned char saved[256];
};
void HoldInterruptions(HeldInterruptions& held);
void ReleaseInterruptions(const HeldInterruptions& held);
