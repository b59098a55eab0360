#include "system/output_file.h"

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
constexpr int kPendingCapacity = 8;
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
static_assert(std::atomic<int>::is_always_lock_free, "the handler uses these atomics");

// Runs on an interruption, in a signal handler or on a thread of its own.
void RemovePending() {
  gEnding.store(1);
  while (gCreating.load() != 0) {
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

// "<target>.tmp<pid>.<attempt>" into temp, which has room for it. Formatted
// by hand: printf's work area would be the deepest frame of a run, which
// may have a small stack.
void NameTemporary(char* temp, const char* target, size_t targetLength, unsigned long pid, unsigned attempt) {
  std::memcpy(temp, target, targetLength);
  char* out = temp + targetLength;
  std::memcpy(out, ".tmp", 4);
  out = AppendDecimal(out + 4, pid);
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
    NameTemporary(file.temp, file.target, targetLength, pid, gAttempt.fetch_add(1));
    const int error = CreateRegistered(file.temp, create);
    if (error == 0) return 0;
    file.temp[0] = '\0';
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// Opens a file without a name in the target's folder, where the file system
// has them. True if it did.
bool BeginUnnamed(OutputFile& file) {
  // The folder's name, in temp while the file has no name of its own.
  const char* slash = std::strrchr(file.target, '/');
  if (slash == nullptr) {
    std::strcpy(file.temp, ".");
  } else if (slash == file.target) {
    std::strcpy(file.temp, "/");
  } else {
    const size_t length = static_cast<size_t>(slash - file.target);
    std::memcpy(file.temp, file.target, length);
    file.temp[length] = '\0';
  }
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

// Before a file without a name takes its temporary name: the file at the
// target, if any, is held, so that once replaced its name can go at once
// and its storage later (RemoveReplacedFile).
void HoldTarget(OutputFile& file) {
  if (file.unnamed) (void)HoldFile(file.target, file.replacedFd);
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
  // Room for the target name and the ".tmp<pid>.<n>" suffix.
  if (targetLength + 32 >= kOutputPathCapacity) return ENAMETOOLONG;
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

int PlaceOutputFiles(OutputFile* const* files, int count, int& failed) {
  SignalsHeld held;  // a handler now would leave half a set
  constexpr int kMostFiles = 8;
  bool replaced[kMostFiles] = {};
  failed = -1;
  if (count > kMostFiles) return EINVAL;
  // Every file complete, then every one named, and only then the names
  // exchanged, back to back: for a process killed meanwhile (SIGKILL, which
  // no handler sees) the outputs are mixed for the shortest time.
  int error = 0;
  for (int i = 0; i < count && error == 0; ++i) {
    error = CompleteOutputFile(*files[i]);
    if (error == 0) HoldTarget(*files[i]);
    if (error != 0) failed = i;
  }
  const unsigned long pid = CurrentProcessId();
  for (int i = 0; i < count && error == 0; ++i) {
    error = NameCompletedFile(*files[i], pid);
    if (error != 0) failed = i;
  }
  int placed = 0;
  for (; placed < count && error == 0; ++placed) {
    error = PutFileInPlace(files[placed]->temp, files[placed]->target, replaced[placed]);
    if (error != 0) {
      failed = placed;
      break;
    }
  }
  if (error == 0) {
    for (int i = 0; i < count; ++i) KeepReplaced(*files[i], replaced[i]);
    return 0;
  }
  // Back to the names as they were, latest first.
  for (int i = placed - 1; i >= 0; --i) PutFileBack(files[i]->temp, files[i]->target, replaced[i]);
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
