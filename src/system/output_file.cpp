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

// After a placing of a file that had no name: the file it replaced, now
// under the temporary name, loses that name at once, and a descriptor keeps
// its storage for RemoveReplacedFile to free. Where that fails the file
// keeps the name, and RemoveReplacedFile removes it by the name.
void ReleaseReplacedName(OutputFile& file) {
  int held = -1;
  if (RemoveNameKeepingData(file.temp, held) != 0) return;
  Unregister(file.temp);
  file.temp[0] = '\0';
  file.replacedFd = held;
}

// After a successful placing: the temporary name now names the replaced
// file, if any; it is kept for RemoveReplacedFile.
void KeepReplaced(OutputFile& file, bool replaced, bool wasUnnamed) {
  if (!replaced) {
    Unregister(file.temp);
    file.temp[0] = '\0';
  } else if (wasUnnamed) {
    ReleaseReplacedName(file);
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
    if (error != 0) CloseDescriptor(file);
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
  int error = CompleteOutputFile(file);
  const bool wasUnnamed = file.unnamed;
  const unsigned long pid = CurrentProcessId();
  SignalsHeld held;  // the temporary name and the placing, as one step for the cleanup
  if (error == 0) error = NameCompletedFile(file, pid);
  if (error != 0) return error;
  bool replaced = false;
  error = PutFileInPlace(file.temp, file.target, replaced);
  if (error != 0) {
    RemoveTemp(file);
    return error;
  }
  // The replaced file keeps the temporary name, and its registration, so
  // that an interrupted run still removes it.
  KeepReplaced(file, replaced, wasUnnamed);
  return 0;
}

int PlaceOutputFiles(OutputFile* const* files, int count, int& failed) {
  SignalsHeld held;  // a handler now would leave half a set
  constexpr int kMostFiles = 8;
  bool replaced[kMostFiles] = {};
  bool wasUnnamed[kMostFiles] = {};
  failed = -1;
  if (count > kMostFiles) return EINVAL;
  int error = 0;
  int placed = 0;
  const unsigned long pid = CurrentProcessId();
  for (; placed < count; ++placed) {
    OutputFile& file = *files[placed];
    error = CompleteOutputFile(file);
    wasUnnamed[placed] = file.unnamed;
    if (error == 0) error = NameCompletedFile(file, pid);
    if (error == 0) error = PutFileInPlace(file.temp, file.target, replaced[placed]);
    if (error != 0) break;
  }
  if (error == 0) {
    for (int i = 0; i < count; ++i) KeepReplaced(*files[i], replaced[i], wasUnnamed[i]);
    return 0;
  }
  failed = placed;
  // Back to the names as they were, latest first.
  for (int i = placed - 1; i >= 0; --i) PutFileBack(files[i]->temp, files[i]->target, replaced[i]);
  for (int i = 0; i < count; ++i) AbandonOutputFile(*files[i]);
  return error;
}

int RemoveReplacedFile(OutputFile& file) {
  if (file.replacedFd >= 0) {
    // Its name is gone already; the close frees its storage.
    const int error = CloseFile(file.replacedFd);
    file.replacedFd = -1;
    return error;
  }
  if (file.channel.fd >= 0 || file.temp[0] == '\0') return 0;
  int error = RemoveFile(file.temp);
  Unregister(file.temp);
  file.temp[0] = '\0';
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
  if (file.replacedFd >= 0) (void)CloseFile(file.replacedFd);
  file.replacedFd = -1;
  RemoveTemp(file);
}
