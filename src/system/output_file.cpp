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

}  // namespace

void InstallCleanupHandlers() { InstallInterruptCleanup(RemovePending); }

int BeginOutputFile(OutputFile& file, const char* target) {
  file.channel.fd = -1;
  file.channel.error = 0;
  file.channel.used = 0;
  file.channel.offset = 0;
  file.temp[0] = '\0';
  size_t targetLength = std::strlen(target);
  // Room for the target name and the ".tmp<pid>.<n>" suffix.
  if (targetLength + 32 >= kOutputPathCapacity) return ENAMETOOLONG;
  std::memcpy(file.target, target, targetLength + 1);
  InstallCleanupHandlers();

  static std::atomic<unsigned> attempt{0};  // outputs may be begun on several threads
  for (int tries = 0; tries < 100; ++tries) {
    NameTemporary(file.temp, target, targetLength, CurrentProcessId(), attempt.fetch_add(1));
    SignalsHeld held;
    gCreating.fetch_add(1);
    if (gEnding.load() != 0) {  // a handler is removing the files: create none
      gCreating.fetch_sub(1);
      file.temp[0] = '\0';
      return EINTR;
    }
    Register(file.temp);
    int fd = -1;
    const int error = CreateNewFile(file.temp, fd);
    if (error != 0) Unregister(file.temp);
    gCreating.fetch_sub(1);
    if (error == 0) {
      file.channel.fd = fd;
      return 0;
    }
    file.temp[0] = '\0';
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

int CompleteOutputFile(OutputFile& file) {
  if (file.channel.fd < 0) return 0;
  int error = FlushChannel(file.channel);
  // Closing can be the first to report a failed write (quota, NFS).
  const int closing = CloseFile(file.channel.fd);
  if (error == 0) error = closing;
  file.channel.fd = -1;
  if (error != 0) RemoveTemp(file);
  return error;
}

int PlaceOutputFile(OutputFile& file) {
  int error = CompleteOutputFile(file);
  if (error != 0) return error;
  bool replaced = false;
  error = PutFileInPlace(file.temp, file.target, replaced);
  if (error != 0) {
    RemoveTemp(file);
    return error;
  }
  // The replaced file keeps the temporary name, and its registration, so
  // that an interrupted run still removes it.
  if (!replaced) {
    Unregister(file.temp);
    file.temp[0] = '\0';
  }
  return 0;
}

int PlaceOutputFiles(OutputFile* const* files, int count, int& failed) {
  SignalsHeld held;  // a handler now would leave half a set
  constexpr int kMostFiles = 8;
  bool replaced[kMostFiles] = {};
  failed = -1;
  if (count > kMostFiles) return EINVAL;
  int error = 0;
  int placed = 0;
  for (; placed < count; ++placed) {
    OutputFile& file = *files[placed];
    error = CompleteOutputFile(file);
    if (error == 0) error = PutFileInPlace(file.temp, file.target, replaced[placed]);
    if (error != 0) break;
  }
  if (error == 0) {
    for (int i = 0; i < count; ++i) {
      if (!replaced[i]) {
        Unregister(files[i]->temp);
        files[i]->temp[0] = '\0';
      }
    }
    return 0;
  }
  failed = placed;
  // Back to the names as they were, latest first.
  for (int i = placed - 1; i >= 0; --i) PutFileBack(files[i]->temp, files[i]->target, replaced[i]);
  for (int i = 0; i < count; ++i) AbandonOutputFile(*files[i]);
  return error;
}

int RemoveReplacedFile(OutputFile& file) {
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
  RemoveTemp(file);
}
