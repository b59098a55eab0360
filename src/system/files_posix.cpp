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

namespace {

// "/proc/self/fd/<fd>" into link, which has room for it: the name through
// which an unnamed file is linked without a privilege.
void DescriptorLink(int fd, char (&link)[32]) {
  char digits[12];
  int count = 0;
  unsigned value = static_cast<unsigned>(fd);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  std::memcpy(link, "/proc/self/fd/", 14);
  char* out = link + 14;
  while (count > 0) *out++ = digits[--count];
  *out = '\0';
}

}  // namespace

int CreateUnnamedFile(const char* folder, int& fd) {
  fd = -1;
#ifdef O_TMPFILE
  do {
    fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  // Without /proc only a privileged process could name the file later
  // (AT_EMPTY_PATH, on kernels before 6.10): then a named file serves from
  // the start. Once seen, /proc is taken to stay.
  static std::atomic<bool> procSeen{false};
  if (procSeen.load(std::memory_order_relaxed)) return 0;
  char link[32];
  DescriptorLink(fd, link);
  if (access(link, F_OK) != 0) {
    (void)close(fd);
    fd = -1;
    return EOPNOTSUPP;
  }
  procSeen.store(true, std::memory_order_relaxed);
  return 0;
#else
  (void)folder;
  return EOPNOTSUPP;
#endif
}

int NameUnnamedFile(int fd, const char* path) {
  char link[32];
  DescriptorLink(fd, link);
  if (linkat(AT_FDCWD, link, AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0) return 0;
  const int error = errno;
#ifdef AT_EMPTY_PATH
  // /proc gone since the file was made: the privileged way, where allowed.
  if (error == ENOENT && linkat(fd, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
#endif
  return error;
}

int HoldFile(const char* path, int& held) {
#ifdef O_PATH
  held = open(path, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  return held >= 0 ? 0 : errno;
#else
  (void)path;
  held = -1;
  return EOPNOTSUPP;
#endif
}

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
// files first. SIGQUIT then dumps core as its default action does; the
// alarm and the user signals mean nothing to the program and end it as
// their default actions do. SIGXFSZ is ignored instead: a write beyond the
// file-size limit then fails with EFBIG and the run reports it like a full
// disk.
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2};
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
