// files.h for POSIX systems.
#include "system/files.h"
#include "system/files_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif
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

int InspectTarget(const char* path, bool& exists) {
  exists = false;
  struct stat info;
  if (lstat(path, &info) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  exists = true;
  return 0;
}

int ExchangeNames(const char* first, const char* second) {
#ifdef RENAME_EXCHANGE
  if (renameat2(AT_FDCWD, first, AT_FDCWD, second, RENAME_EXCHANGE) == 0) return 0;
  // Refused by the file system (EINVAL: NFS, FUSE) or the kernel.
  if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == ENOTSUP) return ENOSYS;
  return errno;
#else
  (void)first;
  (void)second;
  return ENOSYS;
#endif
}

int RenameReplacing(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : errno; }

namespace {

// renameat2 with RENAME_NOREPLACE, else a look and a plain rename (the
// folder's lock keeps other runs away meanwhile).
int RenameAtIfFree(int folder, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOTSUP) return errno;
#endif
  struct stat info;
  if (fstatat(folder, to, &info, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

}  // namespace

int RenameIfFree(const char* from, const char* to) { return RenameAtIfFree(AT_FDCWD, from, to); }

bool IsPathSeparator(char c) { return c == '/'; }

int OpenFolder(const char* path, FolderLock& folder) {
  folder = FolderLock();
  int fd;
  do {
    fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno;
  struct stat info;
  if (fstat(fd, &info) != 0) {
    const int error = errno;
    (void)close(fd);
    return error;
  }
  folder.path = path;
  folder.fd = fd;
  folder.id[0] = static_cast<uint64_t>(info.st_dev);
  folder.id[1] = static_cast<uint64_t>(info.st_ino);
  return 0;
}

int LockFolder(FolderLock& folder, unsigned waitMilliseconds) {
  folder.locked = false;
  // Tries first without waiting; a live holder is placing, which takes
  // well under a millisecond, so the pauses start short and grow.
  unsigned long waitedMicroseconds = 0;
  unsigned pause = 50;
  for (;;) {
    if (flock(folder.fd, LOCK_EX | LOCK_NB) == 0) {
      folder.locked = true;
      return 0;
    }
    if (errno == EINTR) continue;
    // No lock on this folder (NFS without local locks, some FUSE file
    // systems): the placing goes on without one.
    if (errno != EWOULDBLOCK) return 0;
    if (waitedMicroseconds >= waitMilliseconds * 1000ul) return EBUSY;
    usleep(pause);
    waitedMicroseconds += pause;
    if (pause < 10000) pause *= 2;
  }
}

void CloseFolder(FolderLock& folder) {
  if (folder.fd >= 0) (void)close(folder.fd);  // releases the lock too
  folder = FolderLock();
}

#ifdef __linux__
// The entries straight from getdents64 into a buffer of the process's
// (listings are one at a time: the placings are), read from the start once
// per opening of the folder.
void ListFolder(const FolderLock& folder, void (*visit)(void*, const char*), void* context) {
  alignas(dirent64) static char buffer[32768];
  for (;;) {
    const long got = syscall(SYS_getdents64, folder.fd, buffer, sizeof buffer);
    if (got <= 0) return;
    for (long at = 0; at < got;) {
      // The kernel's records have the layout of glibc's dirent64.
      const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + at);
      if (!IsDotOrDotDot(entry->d_name)) visit(context, entry->d_name);
      at += entry->d_reclen;
    }
  }
}
#else
void ListFolder(const FolderLock& folder, void (*visit)(void*, const char*), void* context) {
  const int fd = fcntl(folder.fd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return;
  DIR* listing = fdopendir(fd);
  if (listing == nullptr) {
    (void)close(fd);
    return;
  }
  rewinddir(listing);
  while (const dirent* entry = readdir(listing)) {
    if (!IsDotOrDotDot(entry->d_name)) visit(context, entry->d_name);
  }
  closedir(listing);
}
#endif

int RemoveInFolder(const FolderLock& folder, const char* name) {
  return unlinkat(folder.fd, name, 0) == 0 ? 0 : errno;
}

int RenameInFolderIfFree(const FolderLock& folder, const char* from, const char* to) {
  return RenameAtIfFree(folder.fd, from, to);
}

int RemoveFile(const char* path) { return unlink(path) == 0 ? 0 : errno; }

unsigned long CurrentProcessId() { return static_cast<unsigned long>(getpid()); }

namespace {

uint32_t HashBytes(uint32_t hash, const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
  return hash;
}

}  // namespace

// The host's name, and on Linux the process namespace whose numbers
// kill() looks up ("pid:[4026531836]"): a container with the host's name
// but processes of its own has a tag of its own.
uint32_t HostHash() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  uint32_t hash = HashBytes(2166136261u, name, std::strlen(name));
  char space[64];
  const ssize_t length = readlink("/proc/self/ns/pid", space, sizeof space);
  if (length > 0) hash = HashBytes(hash, space, static_cast<size_t>(length));
  return hash;
}

bool ProcessMayBeRunning(unsigned long pid) {
  if (pid == 0 || pid > static_cast<unsigned long>(INT32_MAX)) return true;
  return kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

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
