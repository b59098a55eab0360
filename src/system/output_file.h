// Output files that appear under their name only once complete.
//
// BeginOutputFile opens a new file in the target's folder and points the
// channel at it: a file without a name where the file system offers one
// (Linux), so that a process killed before the placing leaves nothing,
// else a temporary file "<target>.tmp<pid>-<host>.<n>". CompleteOutputFile
// writes it out. PlaceOutputFiles puts a set of them under their names all
// or none, and RemoveReplacedFile then frees the earlier files (which takes
// a while for large files) beside other work. Until a file is placed an
// earlier file of the same name stays as it was. Outputs may be begun and
// completed on several threads at once. If the process is stopped by
// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGALRM, SIGUSR1 or
// SIGUSR2 while temporary files exist, they are removed first, and the
// process then ends with the signal's status even where its default action
// would not end it (process 1 of a namespace). SIGXFSZ is ignored: a write
// beyond the file-size limit fails with EFBIG.
#pragma once

#include "system/channel.h"

constexpr size_t kOutputPathCapacity = 4096;

struct OutputFile {
  OutputChannel channel;             // print to this; channel.fd is readable too
  char target[kOutputPathCapacity];  // the name the file gets when placed
  char temp[kOutputPathCapacity];    // the file being written, or once placed the
                                     // entry it replaced; empty when none has a name
  bool unnamed = false;              // channel.fd is a file without a name, named when placed
  int replacedFd = -1;               // from the placing of a file that had no name: keeps the
                                     // file it replaces, whose name then goes at once, until
                                     // RemoveReplacedFile
};

// Installs the signal handlers that remove temporary files (once; a signal
// the process ignores stays ignored). BeginOutputFile does it too; a run
// calls it at its start, so that a signal before its first output ends it.
void InstallCleanupHandlers();

// Creates the new file (mode 0666 less the umask) and opens it for reading
// and writing. Returns 0 or an errno value; on failure nothing exists.
[[nodiscard]] int BeginOutputFile(OutputFile& file, const char* target);

// Flushes and closes the file, which stays under its temporary name until
// PlaceOutputFiles; a file without a name stays open instead (closing it
// would lose it) and is named and closed when placed. Returns 0 or the
// errno of the first failure, in which case the file is removed.
[[nodiscard]] int CompleteOutputFile(OutputFile& file);

// Puts count completed files (at most 8) in their targets' places, in the
// order given, all or none. Each step can be undone: where the file system
// exchanges names (Linux local file systems) the two names are exchanged,
// whatever entry the target is (a symbolic link or a FIFO stays itself,
// and nothing it leads to is opened or written); elsewhere (NFS, FUSE,
// Windows) the earlier entry is first renamed aside to a name of its own,
// "<target>.old<pid>-<host>.<n>". A folder at a target fails. When one
// fails, those already placed are put back (an earlier entry returns under
// its name; where none stood, the new file is removed again), every
// temporary file is removed, and the errno is returned with `failed`
// naming the file.
//
// The names are taken with each folder locked against the placings of
// other runs (released by the system if the process dies; where a folder
// takes no lock, without one), and, under that lock, the temporary names
// that dead processes of this host left in the folder are tidied up first:
// removed, or an earlier entry kept aside put back where its name is free.
// No cleanup signal interrupts the placing on the calling thread. Returns
// 0 once all stand under their names; the entries they replaced then wait
// for RemoveReplacedFile. Files without a name get their temporary names
// here, so that temporary names exist only during this call.
// At most kMostPlacedFiles files, else EINVAL.
constexpr int kMostPlacedFiles = 8;
[[nodiscard]] int PlaceOutputFiles(OutputFile* const* files, int count, int& failed);

// Removes the entry that a successful placing replaced, if any. Returns 0
// or the errno of a failed removal.
[[nodiscard]] int RemoveReplacedFile(OutputFile& file);

// Closes and removes the temporary file, if any. Safe to call at any time.
void AbandonOutputFile(OutputFile& file);
