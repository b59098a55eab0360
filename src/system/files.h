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

// What stands at `path`, for a rename to replace: 0 with `exists` false
// where nothing does, 0 with `exists` where an entry a rename may replace
// does (a file, a link itself, a FIFO), else the errno of a rename over it:
// EISDIR for a folder on POSIX systems, EACCES for a folder or a read-only
// file on Windows.
[[nodiscard]] int InspectTarget(const char* path, bool& exists);

// Exchanges the two names in one step, whatever each names (Linux
// renameat2 with RENAME_EXCHANGE); no file is opened or written. ENOSYS
// where the file system cannot (NFS, FUSE, other systems).
[[nodiscard]] int ExchangeNames(const char* first, const char* second);

// Renames `from` to `to`, replacing what `to` names (no folder).
[[nodiscard]] int RenameReplacing(const char* from, const char* to);

// Renames `from` to `to` only where `to` names nothing (EEXIST otherwise).
[[nodiscard]] int RenameIfFree(const char* from, const char* to);

// The separator of folder names in paths: '/', and '\\' too on Windows.
bool IsPathSeparator(char c);

// A folder that a run places outputs in, opened for the lock and the
// tidy-up. `path` is the caller's, kept while the folder is open.
struct FolderLock {
  const char* path = nullptr;
  int fd = -1;                 // POSIX: the folder itself, which carries the lock
  void* handle = nullptr;      // Windows: the mutex named after the folder's full path
  uint64_t id[2] = {0, 0};     // the same for every name of the one folder
  bool locked = false;
};

// Opens the folder. Returns 0 or an errno value.
[[nodiscard]] int OpenFolder(const char* path, FolderLock& folder);

// True when both name the same folder.
bool SameFolder(const FolderLock& first, const FolderLock& second);

// Takes the folder's lock, which keeps the placings of other runs in the
// same folder apart and which the system releases when its holder dies
// (POSIX: flock on the folder itself; Windows: a named mutex). Waits for a
// live holder at most `waitMilliseconds`, then EBUSY. Where the folder
// takes no lock (NFS, some FUSE file systems) returns 0 with
// folder.locked false: nothing is made in its place.
[[nodiscard]] int LockFolder(FolderLock& folder, unsigned waitMilliseconds);

// Releases the lock, if held, and closes the folder.
void CloseFolder(FolderLock& folder);

// Calls visit(context, name) for every name in the open folder but "." and
// "..". Names may be removed or renamed meanwhile through the calls below.
void ListFolder(const FolderLock& folder, void (*visit)(void* context, const char* name), void* context);

// RemoveFile and RenameIfFree for names in the open folder.
[[nodiscard]] int RemoveInFolder(const FolderLock& folder, const char* name);
[[nodiscard]] int RenameInFolderIfFree(const FolderLock& folder, const char* from, const char* to);

[[nodiscard]] int RemoveFile(const char* path);

// The process's number, for names no other running process uses.
unsigned long CurrentProcessId();

// Eight lowercase hexadecimal digits that tell this host (and on Linux its
// process namespace) from others: the same for every process whose number
// ProcessMayBeRunning can look up, different on another host sharing a
// folder (NFS) in all but a few cases in four billion.
const char* HostTag();

// False only when no process of this host has the number `pid` (it has
// ended); true when one has, or where that cannot be told.
bool ProcessMayBeRunning(unsigned long pid);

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
