// refuse_unnamed_files COMMAND [ARG...]: runs COMMAND where every request
// for a file without a name (open or openat with O_TMPFILE) fails with
// EOPNOTSUPP, as on a file system that has no such files. The refusal is a
// seccomp filter, kept across exec and by every child, so the program under
// test runs unchanged and cannot switch it on by itself. Exits 77 (skip)
// where no filter can be installed.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
constexpr unsigned kArch = 0;
#endif

// The low 32 bits of system call argument `index` (little-endian).
constexpr unsigned ArgumentOffset(int index) {
  return static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * index);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: refuse_unnamed_files COMMAND [ARG...]\n");
    return 2;
  }
#ifndef __O_TMPFILE
  std::fprintf(stderr, "skipped: this system has no O_TMPFILE to refuse\n");
  return 77;
#else
  if (kArch == 0) {
    std::fprintf(stderr, "skipped: no seccomp filter for this processor\n");
    return 77;
  }
  constexpr unsigned kRefuse = SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA);
  sock_filter program[] = {
      // Another processor's calls (a compatibility mode) pass unchecked.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 9),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 3, 0),
#ifdef __NR_open
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_open, 0, 6),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgumentOffset(1)),  // open's flags
      BPF_JUMP(BPF_JMP | BPF_JA, 1, 0, 0),
#else
      BPF_JUMP(BPF_JMP | BPF_JA, 6, 0, 0),
      BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0),
      BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0),
#endif
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgumentOffset(2)),  // openat's flags
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, __O_TMPFILE),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __O_TMPFILE, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, kRefuse),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    std::fprintf(stderr, "skipped: no seccomp filter can be installed here: %s\n", std::strerror(errno));
    return 77;
  }
  execvp(argv[1], argv + 1);
  std::fprintf(stderr, "refuse_unnamed_files: %s: %s\n", argv[1], std::strerror(errno));
  return 127;
#endif
}
