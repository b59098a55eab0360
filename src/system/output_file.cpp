#include "system/output_file.h"
#include "system/output_file_internal.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <atomic>
#include <mutex>

#include "system/files.h"

namespace {

// Temporary files that exist right now, for the interruption cleanup to
// remove. A slot's path is complete before `live` is set and `live` is
// cleared before the path changes, so the cleanup never sees half a name.
constexpr int kPendingCapacity = kMostPlacedFiles;
struct PendingTemp {
  volatile sig_atomic_t live;
  char path[kOutputPathCapacity];
};
PendingTemp gPending[kPendingCapacity];
// Outputs may be begun and committed on several threads at once; the
// cleanup only reads the slots and takes no lock.
std::mutex gPendingLock;

// Creating a temporary file and registering it is one step for the
// cleanup: creations in progress are counted, the cleanup first marks the
// process as ending and then waits until none is in progress, and a
// creation that finds the process ending creates nothing. The creating
// thread itself holds the interruptions meanwhile, so the cleanup never
// runs in the middle of its own creation.
std::atomic<int> gCreating{0};
std::atomic<int> gEnding{0};
// Placings in progress. Where the cleanup runs on a thread of its own
// (Windows) it waits for them: a placing stopped half way would leave an
// earlier output under a kept name and its own name empty.
std::atomic<int> gPlacing{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler uses these atomics");

// Runs on an interruption, in a signal handler or on a thread of its own.
void RemovePending() {
  gEnding.store(1);
  while (gCreating.load() != 0 || gPlacing.load() != 0) {
  }
  for (PendingTemp& pending : gPending) {
    if (pending.live) (void)RemoveFile(pending.path);
  }
}

// Holds the interruptions on the calling thread while it lives.
struct SignalsHeld {
  SignalsHeld() { HoldInterruptions(saved); }
  ~SignalsHeld() { ReleaseInterruptions(saved); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  HeldInterruptions saved;
};

void Register(const char* path) {
  std::lock_guard<std::mutex> lock(gPendingLock);
  for (PendingTemp& pending : gPending) {
    if (!pending.live) {
      std::strcpy(pending.path, path);
      pending.live = 1;
      return;
    }
  }
}

void Unregister(const char* path) {
  std::lock_guard<std::mutex> lock(gPendingLock);
  for (PendingTemp& pending : gPending) {
    if (pending.live && std::strcmp(pending.path, path) == 0) pending.live = 0;
  }
}

void RemoveTemp(OutputFile& file) {
  if (file.temp[0] == '\0') return;
  (void)RemoveFile(file.temp);
  Unregister(file.temp);
  file.temp[0] = '\0';
}

void CloseDescriptor(OutputFile& file) {
  if (file.channel.fd >= 0) (void)CloseFile(file.channel.fd);
  file.channel.fd = -1;
}

// Writes value's decimal digits at out; returns the end.
char* AppendDecimal(char* out, unsigned long value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

// "<target><marker><pid>-<host>.<attempt>" into temp, which has room for
// it: the marker ".tmp" for a new file, ".old" for an earlier entry kept
// aside during a placing. Formatted by hand: printf's work area would be
// the deepest frame of a run, which may have a small stack.
void NameTemporary(char* temp, const char* target, size_t targetLength, const char* marker, unsigned long pid,
                   unsigned attempt) {
  std::memcpy(temp, target, targetLength);
  char* out = temp + targetLength;
  std::memcpy(out, marker, 4);
  out = AppendDecimal(out + 4, pid);
  *out++ = '-';
  std::memcpy(out, HostTag(), 8);
  out += 8;
  *out++ = '.';
  out = AppendDecimal(out, attempt);
  *out = '\0';
}

// Outputs may be begun and placed on several threads: each attempt at a
// temporary name takes a number of its own.
std::atomic<unsigned> gAttempt{0};

// Runs create(), which makes a file named `path`, as one step for the
// cleanup: the name is registered first, so that an interruption after the
// creation removes the file, and none is made while the process is ending
// (EINTR). Returns create's errno otherwise. The caller holds the
// interruptions.
template <typename Create>
int CreateRegistered(const char* path, const Create& create) {
  gCreating.fetch_add(1);
  if (gEnding.load() != 0) {  // a handler is removing the files: create none
    gCreating.fetch_sub(1);
    return EINTR;
  }
  Register(path);
  const int error = create(path);
  if (error != 0) Unregister(path);
  gCreating.fetch_sub(1);
  return error;
}

// Makes a file under a new temporary name beside the target with create,
// for the process `pid`; the name is in file.temp on success, and temp is
// empty on failure. The caller holds the interruptions.
template <typename Create>
int CreateUnderTemporaryName(OutputFile& file, unsigned long pid, const Create& create) {
  const size_t targetLength = std::strlen(file.target);
  for (int tries = 0; tries < 100; ++tries) {
    NameTemporary(file.temp, file.target, targetLength, ".tmp", pid, gAttempt.fetch_add(1));
    const int error = CreateRegistered(file.temp, create);
    if (error == 0) return 0;
    file.temp[0] = '\0';
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// The folder of `path` into `folder`, which has room for it.
void FolderOf(const char* path, char* folder) {
  const char* last = nullptr;
  for (const char* c = path; *c != '\0'; ++c) {
    if (IsPathSeparator(*c)) last = c;
  }
  if (last == nullptr) {
    std::strcpy(folder, ".");
    return;
  }
  // The separator stays where it is all the folder has ("/", "C:\\").
  size_t length = static_cast<size_t>(last - path);
  if (length == 0 || path[length - 1] == ':') ++length;
  std::memcpy(folder, path, length);
  folder[length] = '\0';
}

// Opens a file without a name in the target's folder, where the file system
// has them. True if it did.
bool BeginUnnamed(OutputFile& file) {
  // The folder's name, in temp while the file has no name of its own.
  FolderOf(file.target, file.temp);
  int fd = -1;
  const int error = CreateUnnamedFile(file.temp, fd);
  file.temp[0] = '\0';
  if (error != 0) return false;
  file.channel.fd = fd;
  file.unnamed = true;
  return true;
}

// Gives a complete file without a name its temporary name and closes it, so
// that it stands as a completed named file does. Returns 0 or an errno; on
// failure no file is left. The caller holds the interruptions.
int NameCompletedFile(OutputFile& file, unsigned long pid) {
  if (!file.unnamed) return 0;
  const int fd = file.channel.fd;
  int error = CreateUnderTemporaryName(file, pid, [fd](const char* path) { return NameUnnamedFile(fd, path); });
  // Closing can be the first to report a failed write (FUSE).
  const int closing = CloseFile(fd);
  file.channel.fd = -1;
  file.unnamed = false;
  if (error == 0 && closing != 0) {
    error = closing;
    RemoveTemp(file);
  }
  return error;
}

void CloseHeld(OutputFile& file) {
  if (file.replacedFd >= 0) (void)CloseFile(file.replacedFd);
  file.replacedFd = -1;
}

// After a successful placing: the temporary name now names the replaced
// file, if any. A held one loses the name at once, so that no name of the
// run's is left; any other keeps it, and its registration, for
// RemoveReplacedFile, and an interrupted run still removes it.
void KeepReplaced(OutputFile& file, bool replaced) {
  if (!replaced) {
    Unregister(file.temp);
    file.temp[0] = '\0';
    CloseHeld(file);
  } else if (file.replacedFd >= 0 && RemoveFile(file.temp) == 0) {
    Unregister(file.temp);
    file.temp[0] = '\0';
  }
}

}  // namespace

void InstallCleanupHandlers() { InstallInterruptCleanup(RemovePending); }

int BeginOutputFile(OutputFile& file, const char* target) {
  file.channel.fd = -1;
  file.channel.error = 0;
  file.channel.used = 0;
  file.channel.offset = 0;
  file.temp[0] = '\0';
  file.unnamed = false;
  file.replacedFd = -1;
  size_t targetLength = std::strlen(target);
  // Room for the target name and the ".tmp<pid>-<host>.<n>" suffix.
  if (targetLength + 40 >= kOutputPathCapacity) return ENAMETOOLONG;
  std::memcpy(file.target, target, targetLength + 1);
  InstallCleanupHandlers();
  if (BeginUnnamed(file)) return 0;
  int fd = -1;
  SignalsHeld held;
  const int error =
      CreateUnderTemporaryName(file, CurrentProcessId(), [&fd](const char* path) { return CreateNewFile(path, fd); });
  if (error == 0) file.channel.fd = fd;
  return error;
}

int CompleteOutputFile(OutputFile& file) {
  if (file.channel.fd < 0) return 0;
  int error = FlushChannel(file.channel);
  if (file.unnamed) {
    // Kept open until named: its last descriptor is all that keeps it.
    if (error != 0) {
      CloseDescriptor(file);
      file.unnamed = false;
    }
    return error;
  }
  // Closing can be the first to report a failed write (quota, NFS).
  const int closing = CloseFile(file.channel.fd);
  if (error == 0) error = closing;
  file.channel.fd = -1;
  if (error != 0) RemoveTemp(file);
  return error;
}

int PlaceOutputFile(OutputFile& file) {
  OutputFile* const files[] = {&file};
  int failed = -1;
  return PlaceOutputFiles(files, 1, failed);
}

namespace {

// How a file came to stand under its target's name.
enum class Placed {
  kNot,
  kFresh,      // nothing stood there
  kExchanged,  // the earlier entry now has the temporary name
  kAside,      // the earlier entry was renamed aside first, to its kept name
};

// A live holder of a folder's lock is placing, which takes well under a
// millisecond; this long means it stopped (a debugger, SIGSTOP).
constexpr unsigned kFolderLockWait = 10000;

// Placings are one at a time in the process: they share these.
std::mutex gPlacingLock;
char gFolderNames[kMostPlacedFiles][kOutputPathCapacity];
char gKept[kMostPlacedFiles][kOutputPathCapacity];  // the kept names of the aside placings

// The distinct folders of a set of outputs, open and locked.
struct Folders {
  FolderLock item[kMostPlacedFiles];
  int firstFile[kMostPlacedFiles];  // the first output in each
  int count = 0;
};

void CloseFolders(Folders& folders) {
  for (int i = 0; i < folders.count; ++i) CloseFolder(folders.item[i]);
  folders.count = 0;
}

// The order in which folders are locked, the same in every run.
bool LockedBefore(const FolderLock& first, const FolderLock& second) {
  return first.id[0] != second.id[0] ? first.id[0] < second.id[0] : first.id[1] < second.id[1];
}

// Opens each output's folder once, then locks them in the order of their
// ids: two runs whose outputs share folders never each hold one that the
// other waits for. A folder that cannot be opened (no read permission) is
// placed in without a lock or a tidy-up. Returns 0, or EBUSY with `failed`
// naming the first output in a folder whose lock another run keeps for too
// long.
int LockFolders(OutputFile* const* files, int count, Folders& folders, int& failed) {
  for (int i = 0; i < count; ++i) {
    char* name = gFolderNames[folders.count];
    FolderOf(files[i]->target, name);
    bool named = false;  // by the same name as one already open
    for (int j = 0; j < folders.count && !named; ++j) named = std::strcmp(gFolderNames[j], name) == 0;
    if (named) continue;
    FolderLock& folder = folders.item[folders.count];
    if (OpenFolder(name, folder) != 0) continue;
    bool seen = false;
    for (int j = 0; j < folders.count && !seen; ++j) seen = SameFolder(folders.item[j], folder);
    if (seen) {
      CloseFolder(folder);
      continue;
    }
    folders.firstFile[folders.count++] = i;
  }
  bool locked[kMostPlacedFiles] = {};
  for (int n = 0; n < folders.count; ++n) {
    int next = -1;
    for (int j = 0; j < folders.count; ++j) {
      if (!locked[j] && (next < 0 || LockedBefore(folders.item[j], folders.item[next]))) next = j;
    }
    locked[next] = true;
    if (int error = LockFolder(folders.item[next], kFolderLockWait)) {
      failed = folders.firstFile[next];
      return error;
    }
  }
  return 0;
}

// Reads `digits` decimal digits at text into value; false unless they are
// a number written as AppendDecimal writes it (no leading zero) that fits.
bool ReadDecimal(const char* text, size_t digits, unsigned long& value) {
  if (digits == 0 || digits > 10 || (digits > 1 && text[0] == '0')) return false;
  value = 0;
  for (size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned long>(text[i] - '0');
  }
  return true;
}

// A temporary name of this host's making, NameTemporary's
// "<target><marker><pid>-<host>.<attempt>", taken apart. False for any
// other name.
bool ParseTemporaryName(const char* name, size_t& targetLength, unsigned long& pid, bool& kept) {
  const size_t length = std::strlen(name);
  // The attempt, after the last dot.
  size_t end = length;
  while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
  unsigned long attempt = 0;
  if (!ReadDecimal(name + end, length - end, attempt) || end < 10 || name[end - 1] != '.') return false;
  // "-<host>".
  end -= 9;
  if (name[end - 1] != '-' || std::memcmp(name + end, HostTag(), 8) != 0) return false;
  end -= 1;
  // The process, then the marker, after a target of at least one byte.
  size_t start = end;
  while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
  if (!ReadDecimal(name + start, end - start, pid) || start < 5) return false;
  kept = std::memcmp(name + start - 4, ".old", 4) == 0;
  if (!kept && std::memcmp(name + start - 4, ".tmp", 4) != 0) return false;
  targetLength = start - 4;
  return true;
}

struct Tidying {
  const FolderLock* folder;
  unsigned long self;
};

// Removes a temporary name that a run of this host left when it died; an
// earlier entry it kept aside goes back to its name if that is free (the
// run died between renaming it aside and putting its own file there).
void TidyName(void* context, const char* name) {
  const Tidying& tidying = *static_cast<const Tidying*>(context);
  size_t targetLength = 0;
  unsigned long pid = 0;
  bool kept = false;
  if (!ParseTemporaryName(name, targetLength, pid, kept)) return;
  if (pid == tidying.self || ProcessMayBeRunning(pid)) return;
  if (kept) {
    char target[1024];
    if (targetLength >= sizeof target) return;
    std::memcpy(target, name, targetLength);
    target[targetLength] = '\0';
    if (RenameInFolderIfFree(*tidying.folder, name, target) != EEXIST) return;
  }
  (void)RemoveInFolder(*tidying.folder, name);
}

void TidyFolders(const Folders& folders, unsigned long self) {
  for (int i = 0; i < folders.count; ++i) {
    Tidying tidying{&folders.item[i], self};
    ListFolder(folders.item[i], TidyName, &tidying);
  }
}

// Puts one complete, named file under its target's name, so that the step
// can be undone (UndoPlacing) until the whole set is placed: where names
// can be exchanged, they are, whatever entry the target is (a link stays
// the link it was, under the temporary name); elsewhere the earlier entry
// is first renamed aside to a kept name of its own. A folder at the target
// fails. `hold` keeps the earlier file's storage (HoldFile), so that its
// name can go at once afterwards.
int PlaceOne(OutputFile& file, bool hold, char* kept, unsigned long pid, Placed& placed) {
  placed = Placed::kNot;
  for (int tries = 0; tries < 3; ++tries) {
    bool exists = false;
    if (int error = InspectTarget(file.target, exists)) return error;
    if (!exists) {
      const int error = RenameIfFree(file.temp, file.target);
      if (error == EEXIST) continue;  // an entry came meanwhile: look again
      if (error == 0) placed = Placed::kFresh;
      return error;
    }
    if (hold && file.replacedFd < 0) (void)HoldFile(file.target, file.replacedFd);
    int error = ExchangeNames(file.temp, file.target);
    if (error == 0) {
      // A folder that came to stand at the target meanwhile goes back.
      bool stands = false;
      if (int after = InspectTarget(file.temp, stands)) {
        (void)ExchangeNames(file.temp, file.target);
        return after;
      }
      placed = Placed::kExchanged;
      return 0;
    }
    if (error != ENOSYS) return error;
    const size_t targetLength = std::strlen(file.target);
    error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
      NameTemporary(kept, file.target, targetLength, ".old", pid, gAttempt.fetch_add(1));
      error = RenameIfFree(file.target, kept);
    }
    if (error == ENOENT) continue;  // the entry went meanwhile: look again
    if (error != 0) return error;
    error = RenameReplacing(file.temp, file.target);
    if (error != 0) {
      (void)RenameReplacing(kept, file.target);
      return error;
    }
    placed = Placed::kAside;
    return 0;
  }
  return EEXIST;
}

// Gives the target back what stood there before PlaceOne.
void UndoPlacing(OutputFile& file, const char* kept, Placed placed) {
  switch (placed) {
    case Placed::kFresh:
      (void)RemoveFile(file.target);
      break;
    case Placed::kExchanged:
      (void)ExchangeNames(file.temp, file.target);
      break;
    case Placed::kAside:
      (void)RenameReplacing(kept, file.target);
      break;
    case Placed::kNot:
      break;
  }
}

// Counts a placing in progress for the cleanup; none starts once the
// process is ending.
struct PlacingMark {
  PlacingMark() {
    gPlacing.fetch_add(1);
    allowed = gEnding.load() == 0;
  }
  ~PlacingMark() { gPlacing.fetch_sub(1); }
  PlacingMark(const PlacingMark&) = delete;
  PlacingMark& operator=(const PlacingMark&) = delete;
  bool allowed = false;
};

}  // namespace

int PlaceOutputFiles(OutputFile* const* files, int count, int& failed) {
  SignalsHeld held;  // a handler now would leave half a set
  failed = -1;
  if (count > kMostPlacedFiles) return EINVAL;
  PlacingMark mark;
  std::lock_guard<std::mutex> placingLock(gPlacingLock);
  int error = mark.allowed ? 0 : EINTR;
  if (error != 0) failed = 0;
  // Every file complete, then every one named, and only then, with the
  // folder locked, the names taken, back to back: for a process killed
  // meanwhile (SIGKILL, which no handler sees) the outputs are mixed for
  // the shortest time.
  bool hold[kMostPlacedFiles] = {};
  for (int i = 0; i < count && error == 0; ++i) {
    hold[i] = files[i]->unnamed;
    error = CompleteOutputFile(*files[i]);
    if (error != 0) failed = i;
  }
  const unsigned long pid = CurrentProcessId();
  for (int i = 0; i < count && error == 0; ++i) {
    error = NameCompletedFile(*files[i], pid);
    if (error != 0) failed = i;
  }
  Folders folders;
  if (error == 0) error = LockFolders(files, count, folders, failed);
  if (error == 0) TidyFolders(folders, pid);
  Placed placed[kMostPlacedFiles] = {};
  int done = 0;
  for (; done < count && error == 0; ++done) {
    error = PlaceOne(*files[done], hold[done], gKept[done], pid, placed[done]);
    if (error != 0) failed = done;
  }
  if (error == 0) {
    for (int i = 0; i < count; ++i) {
      OutputFile& file = *files[i];
      if (placed[i] == Placed::kAside) {
        // The kept name now stands for the earlier entry, to be removed.
        Unregister(file.temp);
        std::strcpy(file.temp, gKept[i]);
        Register(file.temp);
      }
      KeepReplaced(file, placed[i] != Placed::kFresh);
    }
    CloseFolders(folders);
    return 0;
  }
  // Back to the names as they were, latest first.
  for (int i = done - 1; i >= 0; --i) UndoPlacing(*files[i], gKept[i], placed[i]);
  CloseFolders(folders);
  for (int i = 0; i < count; ++i) AbandonOutputFile(*files[i]);
  return error;
}

int RemoveReplacedFile(OutputFile& file) {
  if (file.channel.fd >= 0) return 0;  // not placed
  int error = 0;
  if (file.temp[0] != '\0') {
    error = RemoveFile(file.temp);
    Unregister(file.temp);
    file.temp[0] = '\0';
  }
  // A held file's name is gone; the close frees its storage.
  if (file.replacedFd >= 0) {
    const int closing = CloseFile(file.replacedFd);
    file.replacedFd = -1;
    if (error == 0) error = closing;
  }
  return error;
}

int CommitOutputFile(OutputFile& file) {
  int error = PlaceOutputFile(file);
  return error != 0 ? error : RemoveReplacedFile(file);
}

void AbandonOutputFile(OutputFile& file) {
  CloseDescriptor(file);
  file.channel.used = 0;
  file.unnamed = false;
  CloseHeld(file);
  RemoveTemp(file);
}
