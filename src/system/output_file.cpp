#include "system/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace {

// Temporary files that exist right now, for the signal handler to remove.
// A slot's path is complete before `live` is set and `live` is cleared
// before the path changes, so the handler never sees half a name.
constexpr int kPendingCapacity = 8;
struct PendingTemp {
  volatile sig_atomic_t live;
  char path[kOutputPathCapacity];
};
PendingTemp gPending[kPendingCapacity];
// The signals that end the run early; the handler removes the temporary
// files first. SIGXFSZ is ignored instead: a write beyond the file-size
// limit then fails with EFBIG and the run reports it like a full disk.
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU};
bool gHandlersInstalled = false;
// Outputs may be begun and committed on several threads at once; the
// signal handler only reads the slots and takes no lock.
std::mutex gPendingLock;

// Creating a temporary file and registering it is one step for the
// handler: creations in progress are counted, the handler first marks the
// process as ending and then waits until none is in progress, and a
// creation that finds the process ending creates nothing. The creating
// thread itself blocks the signals meanwhile, so the handler never runs in
// the middle of its own creation.
std::atomic<int> gCreating{0};
std::atomic<int> gEnding{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler uses these atomics");

extern "C" void RemovePendingAndDie(int signal) {
  gEnding.store(1);
  while (gCreating.load() != 0) {
  }
  for (PendingTemp& pending : gPending) {
    if (pending.live) unlink(pending.path);
  }
  // The default action, with the signal let through; a process that
  // survives it (process 1 of a namespace ignores it) ends all the same.
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);
}

sigset_t CleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kCleanupSignals) sigaddset(&set, signal);
  return set;
}

// Blocks the cleanup signals on the calling thread while it lives.
struct SignalsHeld {
  SignalsHeld() {
    const sigset_t set = CleanupSignalSet();
    pthread_sigmask(SIG_BLOCK, &set, &saved);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  sigset_t saved;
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
  unlink(file.temp);
  Unregister(file.temp);
  file.temp[0] = '\0';
}

void CloseDescriptor(OutputFile& file) {
  if (file.channel.fd >= 0) close(file.channel.fd);
  file.channel.fd = -1;
}

// Puts the complete file at `temp` in the place of `target`. Renaming over
// an existing file makes ext4 write the new file's data out there and then
// (milliseconds per MiB); exchanging the two names has the same outcome,
// with the target standing as the old or the new file at every moment, and
// leaves the writing to the kernel's usual schedule, as for a file that did
// not exist before. The old file then stands under the temporary name until
// the caller removes it; `replaced` tells whether it does. Plain rename
// where the target is no regular file or names cannot be exchanged.
int ReplaceTarget(const char* temp, const char* target, bool& replaced) {
  replaced = false;
#ifdef RENAME_EXCHANGE
  struct stat info;
  if (lstat(target, &info) == 0 && S_ISREG(info.st_mode) &&
      renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) == 0) {
    // Whatever came to stand at the target since it was looked at is
    // removed only if it is a regular file; anything else is swapped back
    // for rename to decide.
    if (lstat(temp, &info) == 0 && S_ISREG(info.st_mode)) {
      replaced = true;
      return 0;
    }
    if (renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE) != 0) return errno;
  }
#endif
  return rename(temp, target) == 0 ? 0 : errno;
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

void InstallCleanupHandlers() {
  std::lock_guard<std::mutex> lock(gPendingLock);
  if (gHandlersInstalled) return;
  gHandlersInstalled = true;
  signal(SIGXFSZ, SIG_IGN);
  for (int signal : kCleanupSignals) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;  // keep nohup and friends
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemovePendingAndDie;
    action.sa_mask = CleanupSignalSet();  // one cleanup at a time
    sigaction(signal, &action, nullptr);
  }
}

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
    NameTemporary(file.temp, target, targetLength, static_cast<unsigned long>(getpid()), attempt.fetch_add(1));
    SignalsHeld held;
    gCreating.fetch_add(1);
    if (gEnding.load() != 0) {  // a handler is removing the files: create none
      gCreating.fetch_sub(1);
      file.temp[0] = '\0';
      return EINTR;
    }
    Register(file.temp);
    int fd = open(file.temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    int error = fd >= 0 ? 0 : errno;
    if (fd < 0) Unregister(file.temp);
    gCreating.fetch_sub(1);
    if (fd >= 0) {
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
  // close() can be the first to report a failed write (quota, NFS).
  if (close(file.channel.fd) != 0 && error == 0) error = errno;
  file.channel.fd = -1;
  if (error != 0) RemoveTemp(file);
  return error;
}

int PlaceOutputFile(OutputFile& file) {
  int error = CompleteOutputFile(file);
  if (error != 0) return error;
  bool replaced = false;
  error = ReplaceTarget(file.temp, file.target, replaced);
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
    if (error == 0) error = ReplaceTarget(file.temp, file.target, replaced[placed]);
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
  for (int i = placed - 1; i >= 0; --i) {
    OutputFile& file = *files[i];
#ifdef RENAME_EXCHANGE
    if (replaced[i]) {
      (void)renameat2(AT_FDCWD, file.temp, AT_FDCWD, file.target, RENAME_EXCHANGE);
    } else {
      (void)unlink(file.target);
    }
#else
    (void)unlink(file.target);
#endif
  }
  for (int i = 0; i < count; ++i) AbandonOutputFile(*files[i]);
  return error;
}

int RemoveReplacedFile(OutputFile& file) {
  if (file.channel.fd >= 0 || file.temp[0] == '\0') return 0;
  int error = unlink(file.temp) == 0 ? 0 : errno;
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
