// Output files that appear under their name only once complete.
//
// BeginOutputFile opens a new file in the target's folder and points the
// channel at it: a file without a name where the file system offers one
// (Linux), so that a process killed before the placing leaves nothing,
// else a temporary file "<target>.tmp<pid>.<n>". CommitOutputFile writes
// out the buffer, closes the file and puts it in the target's place in one
// step. Until then an earlier file of the same name stays as it was.
// PlaceOutputFile and RemoveReplacedFile are the two halves of
// CommitOutputFile, for callers that go on once the file stands under its
// name and free the earlier one (which takes a while for large files)
// beside other work. Outputs may be begun and committed on several threads
// at once. If the process is stopped by SIGINT, SIGTERM, SIGHUP, SIGQUIT,
// SIGPIPE, SIGXCPU, SIGALRM, SIGUSR1 or SIGUSR2 while temporary files exist,
// they are removed first, and the process then ends with the signal's
// status even where its default action would not end it (process 1 of a
// namespace). SIGXFSZ is ignored: a write beyond the file-size limit fails
// with EFBIG.
#pragma once

#include "system/channel.h"

constexpr size_t kOutputPathCapacity = 4096;

struct OutputFile {
  OutputChannel channel;             // print to this; channel.fd is readable too
  char target[kOutputPathCapacity];  // the name the file gets when committed
  char temp[kOutputPathCapacity];    // the file being written, or after PlaceOutputFile the
                                     // one it replaced; empty when none has a name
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
// PlaceOutputFile or PlaceOutputFiles; a file without a name stays open
// instead (closing it would lose it) and is named and closed when placed.
// Returns 0 or the errno of the first failure, in which case the file is
// removed.
[[nodiscard]] int CompleteOutputFile(OutputFile& file);

// Flushes, closes and puts the file in the target's place (a regular file
// there is replaced, never written through). Returns 0 or the errno of the
// first failure, in which case the temporary file is removed and the target
// left untouched.
[[nodiscard]] int CommitOutputFile(OutputFile& file);

// The first half of CommitOutputFile: the file stands under the target's
// name once this returns 0. An earlier regular file of that name then waits
// for RemoveReplacedFile: without a name where the new file had none until
// now, else under the temporary name. On failure it is as for
// CommitOutputFile.
[[nodiscard]] int PlaceOutputFile(OutputFile& file);

// Puts count completed files in their targets' places, in the order given,
// all or none: when one fails, those already placed are put back (an
// earlier regular file returns under its name; where none stood, the new
// file is removed again), every temporary file is removed, and the errno
// is returned with `failed` naming the file. No cleanup signal interrupts
// it on the calling thread. Returns 0 once all stand under their names;
// the files they replaced then wait for RemoveReplacedFile, as after
// PlaceOutputFile. Files without a name get their temporary names here, so
// that temporary names exist only during this call.
[[nodiscard]] int PlaceOutputFiles(OutputFile* const* files, int count, int& failed);

// Removes the file that a successful PlaceOutputFile replaced, if any.
// Returns 0 or the errno of a failed removal.
[[nodiscard]] int RemoveReplacedFile(OutputFile& file);

// Closes and removes the temporary file, if any. Safe to call at any time.
void AbandonOutputFile(OutputFile& file);
