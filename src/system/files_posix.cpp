// files.h for POSIX systems.
#include "system/files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <atomic>

int WriteFileParts(int fd, const void* first, size_t firstLength, const void* second, size_t secondLength,
                   size_t& written) {
  iovec parts[2] = {{const_cast<void*>(first), firstLength}, {const_cast<void*>(second), secondLength}};
  iovec* part = parts;
  int count = 2;
  if (part->iov_len == 0) {
    ++part;
    --count;
  }
  for (;;) {
    const ssize_t done = writev(fd, part, count);
    if (done >= 0) {
      written = static_cast<size_t>(done);
      return 0;
    }
    if (errno != EINTR) return errno;
  }
}

int CreateNewFile(const char* path, int& fd) {
  do {
    fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd >= 0 ? 0 : errno;
}

int CloseFile(int fd) { return close(fd) == 0 ? 0 : errno; }

// Renaming over an existing file makes ext4 write the new file's data out
// there and then (milliseconds per MiB); exchanging the two names has the
// same outcome, with the target standing as the old or the new file at
// every moment, and leaves the writing to the kernel's usual schedule, as
// for a file that did not exist before. Plain rename where the target is no
// regular file or names cannot be exchanged.
int PutFileInPlace(const char* temp, const char* target, bool& replaced) {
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

void PutFileBack(const char* temp, const char* target, bool replaced) {
#ifdef RENAME_EXCHANGE
  if (replaced) {
    (void)renameat2(AT_FDCWD, temp, AT_FDCWD, target, RENAME_EXCHANGE);
    return;
  }
#else
  (void)temp;
  (void)replaced;
#endif
  (void)unlink(target);
}

int RemoveFile(const char* path) { return unlink(path) == 0 ? 0 : errno; }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

namespace {

// The signals that end the run early; the handler removes the temporary
// files first. SIGXFSZ is ignored instead: a write beyond the file-size
// limit then fails with EFBIG and the run reports it like a full disk.
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU};
void (*volatile gCleanup)() = nullptr;
std::atomic<bool> gInstalled{false};

static_assert(sizeof(sigset_t) <= sizeof(HeldInterruptions::saved), "a signal mask fits");

sigset_t CleanupSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kCleanupSignals) sigaddset(&set, signal);
  return set;
}

extern "C" void CleanUpAndDie(int signal) {
  if (gCleanup != nullptr) gCleanup();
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

}  // namespace

void InstallInterruptCleanup(void (*cleanup)()) {
  if (gInstalled.exchange(true)) return;
  gCleanup = cleanup;
  signal(SIGXFSZ, SIG_IGN);
  for (int signal : kCleanupSignals) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;  // keep nohup and friends
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = CleanUpAndDie;
    action.sa_mask = CleanupSignalSet();  // one cleanup at a time
    sigaction(signal, &action, nullptr);
  }
}

void HoldInterruptions(HeldInterruptions& held) {
  const sigset_t set = CleanupSignalSet();
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &set, &saved);
  std::memcpy(held.saved, &saved, sizeof saved);
}

void ReleaseInterruptions(const HeldInterruptions& held) {
  sigset_t saved;
  std::memcpy(&saved, held.saved, sizeof saved);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}
