#include "textio/output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Temporary files that exist right now, for the signal handler to remove.
// A slot's path is complete before `live` is set and `live` is cleared
// before the path changes, so the handler never sees half a name.
constexpr int kPendingCapacity = 4;
struct PendingTemp {
  volatile sig_atomic_t live;
  char path[kOutputPathCapacity];
};
PendingTemp gPending[kPendingCapacity];
const int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
bool gHandlersInstalled = false;

extern "C" void RemovePendingAndDie(int signal) {
  for (PendingTemp& pending : gPending) {
    if (pending.live) unlink(pending.path);
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

void InstallHandlers() {
  if (gHandlersInstalled) return;
  gHandlersInstalled = true;
  for (int signal : kCleanupSignals) {
    struct sigaction current;
    if (sigaction(signal, nullptr, &current) != 0) continue;
    if (current.sa_handler == SIG_IGN) continue;  // keep nohup and friends
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = RemovePendingAndDie;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
}

void Register(const char* path) {
  for (PendingTemp& pending : gPending) {
    if (!pending.live) {
      std::strcpy(pending.path, path);
      pending.live = 1;
      return;
    }
  }
}

void Unregister(const char* path) {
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

}  // namespace

int BeginOutputFile(OutputFile& file, const char* target) {
  file.channel.fd = -1;
  file.channel.error = 0;
  file.channel.used = 0;
  file.temp[0] = '\0';
  size_t targetLength = std::strlen(target);
  // Room for the target name and the ".tmp<pid>.<n>" suffix.
  if (targetLength + 32 >= kOutputPathCapacity) return ENAMETOOLONG;
  std::memcpy(file.target, target, targetLength + 1);
  InstallHandlers();

  static unsigned attempt = 0;
  for (int tries = 0; tries < 100; ++tries) {
    std::snprintf(file.temp, sizeof file.temp, "%s.tmp%ld.%u", target,
                  static_cast<long>(getpid()), attempt++);
    Register(file.temp);
    int fd = open(file.temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      file.channel.fd = fd;
      return 0;
    }
    int error = errno;
    Unregister(file.temp);
    file.temp[0] = '\0';
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

int CommitOutputFile(OutputFile& file) {
  int error = FlushChannel(file.channel);
  // close() can be the first to report a failed write (quota, NFS).
  if (file.channel.fd >= 0 && close(file.channel.fd) != 0 && error == 0) error = errno;
  file.channel.fd = -1;
  if (error == 0 && rename(file.temp, file.target) != 0) error = errno;
  if (error != 0) {
    RemoveTemp(file);
    return error;
  }
  Unregister(file.temp);
  file.temp[0] = '\0';
  return 0;
}

void AbandonOutputFile(OutputFile& file) {
  CloseDescriptor(file);
  file.channel.used = 0;
  RemoveTemp(file);
}
