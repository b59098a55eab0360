// Whole runs under the limits a system may set on a process: threads,
// address space, stack. A run either gives exactly the bytes of an
// unlimited run or fails with a message saying what could not be had,
// exit 1, every earlier output untouched and no temporary file left. It is
// never killed by a signal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/generated_text.h"
#include "support/test_support.h"

namespace {

// The sanitizers' runtime itself needs more threads, address space and
// stack than these limits leave; their builds skip the tests.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif
#define SKIP_WHEN_SANITIZED() \
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime does not run under these limits"

const std::vector<std::string> kOutputs = {"20150816.wav", "fft.dat", "out.txt"};

struct Outputs {
  std::string console;
  std::vector<std::string> files;
};

// The outputs of an unlimited run of VariedSpectrumText().
const Outputs& Unlimited() {
  static const Outputs outputs = [] {
    ScratchDir dir;
    WriteFileBytes(dir.File("20150816.txt"), VariedSpectrumText());
    Outputs made;
    ProcessResult run = RunConverter(dir.path, {"20150816"});
    EXPECT_EQ(run.exitStatus, 0);
    made.console = run.out;
    for (const std::string& name : kOutputs) made.files.push_back(ReadFileBytes(dir.File(name)));
    return made;
  }();
  return outputs;
}

// Runs `wrapper` + the converter in a folder whose outputs stand from an
// earlier run and checks one of the two sound ends. Returns the exit status.
int RunLimited(const std::string& wrapper, const std::string& expectedFailure, bool folderForAll = false) {
  ScratchDir dir;
  if (folderForAll) {
    EXPECT_EQ(chmod(dir.path.c_str(), 0777), 0);
  }
  WriteFileBytes(dir.File("20150816.txt"), VariedSpectrumText());
  for (const std::string& name : kOutputs) WriteFileBytes(dir.File(name), "earlier " + name);
  ProcessResult run = RunShell(dir.path, wrapper + " '" + ConverterPath() + "' 20150816");
  if (run.exitStatus == 0) {
    EXPECT_EQ(run.err, "") << wrapper;
    EXPECT_TRUE(run.out == Unlimited().console) << wrapper;
    for (size_t i = 0; i < kOutputs.size(); ++i) {
      EXPECT_TRUE(ReadFileBytes(dir.File(kOutputs[i])) == Unlimited().files[i]) << wrapper << ": " << kOutputs[i];
    }
  } else {
    EXPECT_EQ(run.exitStatus, 1) << wrapper << ": " << run.err;
    EXPECT_EQ(run.err, expectedFailure) << wrapper;
    for (const std::string& name : kOutputs) {
      EXPECT_TRUE(ReadFileBytes(dir.File(name)) == "earlier " + name) << wrapper << ": " << name;
    }
  }
  for (const std::string& name : ListDir(dir.path)) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << wrapper << " left behind: " << name;
  }
  return run.exitStatus;
}

const char kNoWorkingMemory[] = "spectrum2iq: cannot allocate the working memory (4 MiB): Cannot allocate memory\n";

TEST(ResourceLimits, FewProcessesForTheUserGiveTheSameBytes) {
  SKIP_WHEN_SANITIZED();
  // RLIMIT_NPROC does not bind root: the run is made as the user nobody.
  if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0 || access("/usr/bin/prlimit", X_OK) != 0) {
    GTEST_SKIP() << "needs root, setpriv and prlimit to run as an ordinary user with a process limit";
  }
  for (int processes : {1, 2, 3, 5, 9}) {
    const std::string wrapper = "exec /usr/bin/prlimit --nproc=" + std::to_string(processes) +
                                " /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups";
    EXPECT_EQ(RunLimited(wrapper, "", true), 0) << processes;
  }
}

TEST(ResourceLimits, AddressSpaceLimitGivesTheBytesOrSaysWhatWasMissing) {
  SKIP_WHEN_SANITIZED();
  if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "needs prlimit";
  // From too little for the working memory, through too little for the
  // threads' stacks and the import's slots, to enough for everything.
  bool sawFailure = false;
  bool sawSuccess = false;
  for (long megabytes : {6, 8, 10, 12, 16, 20, 24, 30, 40, 60, 80, 200}) {
    const int status = RunLimited("exec /usr/bin/prlimit --as=" + std::to_string(megabytes * 1000000),
                                  kNoWorkingMemory);
    (status == 0 ? sawSuccess : sawFailure) = true;
  }
  EXPECT_TRUE(sawFailure) << "no limit was low enough to fail";
  EXPECT_TRUE(sawSuccess) << "no limit was high enough to succeed";
}

// The main thread's stack is what the limit leaves it; started threads have
// stacks of their own. On x86-64 Linux the kernel moves the initial stack
// down by up to 8 KiB at random, which a 16 KiB limit cannot spare, so the
// smallest limit is tried with that offset turned off (setarch -R).
TEST(ResourceLimits, SmallStackGivesTheSameBytes) {
  SKIP_WHEN_SANITIZED();
  const bool canFixTheStack = access("/usr/bin/setarch", X_OK) == 0;
  for (int kib : {16, 32, 64}) {
    if (kib == 16 && !canFixTheStack) continue;
    const std::string fixed = kib == 16 ? "/usr/bin/setarch -R " : "";
    EXPECT_EQ(RunLimited("exec " + fixed + "bash -c 'ulimit -s " + std::to_string(kib) + "; exec \"$0\" \"$@\"'", ""), 0)
        << kib;
  }
}

}  // namespace
