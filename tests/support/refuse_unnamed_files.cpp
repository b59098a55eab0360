// refuse_unnamed_files COMMAND [ARG...]: runs COMMAND as on NFS or a FUSE
// file system: every request for a file without a name (open or openat
// with O_TMPFILE) fails with EOPNOTSUPP, and every exchange of two names
// (renameat2 with RENAME_EXCHANGE) with EINVAL. The refusal is a seccomp
// filter, kept across exec and by every child, so the program under test
// runs unchanged and cannot switch it on by itself. Exits 77 (skip) where
// no filter can be installed.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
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
  // The program's steps by number; a jump's offset counts the steps it
  // skips.
  enum : unsigned char {
    kOpenFlags = 6,
    kOpenatFlags = 8,
    kTestFile = 9,
    kRenameFlags = 11,
    kAllow = 14,
    kRefuseFile = 15,
    kRefuseExchange = 16,
  };
  auto skip = [](unsigned from, unsigned to) { return static_cast<unsigned char>(to - from - 1); };
#ifdef __NR_open
  constexpr unsigned kOpen = __NR_open;
#else
  constexpr unsigned kOpen = ~0u;  // no call has this number
#endif
  sock_filter program[] = {
      // 0, 1: another processor's calls (a compatibility mode) pass unchecked.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, skip(1, kAllow)),
      // 2 to 5: the call.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, skip(3, kOpenatFlags), 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_renameat2, skip(4, kRenameFlags), 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kOpen, 0, skip(5, kAllow)),
      // 6, 7: open's flags, its second argument.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgumentOffset(1)),
      BPF_JUMP(BPF_JMP | BPF_JA, skip(7, kTestFile), 0, 0),
      // 8 to 10: openat's flags, its third; O_TMPFILE is refused.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgumentOffset(2)),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, __O_TMPFILE),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __O_TMPFILE, skip(10, kRefuseFile), skip(10, kAllow)),
      // 11 to 13: renameat2's flags, its fifth; RENAME_EXCHANGE is refused.
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArgumentOffset(4)),
      BPF_STMT(BPF_ALU | BPF_AND | BPF_K, RENAME_EXCHANGE),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, RENAME_EXCHANGE, skip(13, kRefuseExchange), skip(13, kAllow)),
      // 14 to 16: the outcomes.
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EOPNOTSUPP & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
  };
  static_assert(sizeof program / sizeof program[0] == kRefuseExchange + 1, "the steps as numbered");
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
