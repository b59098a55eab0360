// Failures from outside: unreadable input, a full disk, an interrupted run.
// Each must give a non-zero exit and a message naming the file, keep the
// earlier outputs as they were and leave no temporary file behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/types.h"
#include "support/test_support.h"

namespace {

const std::string kHeaderLine = "20150816 172600 0 0\r\n";

void ExpectNoTemporaryFiles(const std::string& dir) {
  for (const std::string& name : ListDir(dir)) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
  }
}

TEST(FaultInjection, UnreadableTextFileFails) {
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), kHeaderLine);
  ASSERT_EQ(chmod(dir.File("20150816.txt").c_str(), 0), 0);
  ProcessResult run;
  if (geteuid() == 0) {
    // Root reads any file; run the converter as an ordinary user instead.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to drop root";
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    run = RunShell(dir.path, "exec /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups '" +
                                 ConverterPath() + "' 20150816");
  } else {
    run = RunConverter(dir.path, {"20150816"});
  }
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_EQ(run.out, "");
  // Not a missing file: the message alone, without the usage line.
  EXPECT_EQ(run.err, "spectrum2iq: 20150816.txt: Permission denied\n");
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"20150816.txt"}));
}

// A folder on a small tmpfs of its own, unmounted again afterwards. Only root
// may mount; others skip.
struct SmallDisk {
  explicit SmallDisk(const std::string& path, const char* size) : path(path) {
    mkdir(path.c_str(), 0755);
    std::string options = std::string("size=") + size;
    mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted) umount(path.c_str());
  }
  std::string path;
  bool mounted = false;
};

// The text whose only value is (1, 0) at index N/2 + 1: the signal is the
// rotating unit phasor, whose dump is about 20 bytes per value (5 MB).
std::string RotatingPhasorText() {
  std::string text = kHeaderLine;
  for (int m = 0; m <= kTransformSize / 2; ++m) text += "0 0\r\n";
  text += "1 0\r\n";
  return text;
}

struct FullDiskCase {
  const char* name;
  const char* size;     // of the tmpfs
  const char* failing;  // the output that does not fit
};

class FullDiskTest : public ::testing::TestWithParam<FullDiskCase> {};

TEST_P(FullDiskTest, StopsAndKeepsTheEarlierFile) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const FullDiskCase& c = GetParam();
  ScratchDir outer;
  SmallDisk disk(outer.File("disk"), c.size);
  if (!disk.mounted) GTEST_SKIP() << "this machine does not allow mounting a tmpfs";

  // The input stays outside the small disk: the folder holds only outputs.
  const std::string input = outer.File("20150816.txt");
  WriteFileBytes(input, RotatingPhasorText());
  ASSERT_EQ(symlink(input.c_str(), (disk.path + "/20150816.txt").c_str()), 0);
  // Every output stands from an earlier run: a run that fails replaces
  // none of them, also those before the one that did not fit.
  const std::vector<std::string> outputs = {"20150816.wav", "fft.dat", "out.txt"};
  for (const std::string& name : outputs) WriteFileBytes(disk.path + "/" + name, "earlier " + name);

  ProcessResult run = RunConverter(disk.path, {"20150816"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, std::string("spectrum2iq: ") + c.failing + ": No space left on device\n");
  for (const std::string& name : outputs) {
    EXPECT_TRUE(ReadFileBytes(disk.path + "/" + name) == "earlier " + name) << name;
  }
  ExpectNoTemporaryFiles(disk.path);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FullDiskTest,
    // fft.dat takes 1 MiB, the recording 2 MiB, the dump about 5 MB.
    ::testing::Values(FullDiskCase{"SpectrumFileDoesNotFit", "512K", "fft.dat"},
                      FullDiskCase{"RecordingDoesNotFit", "3M", "20150816.wav"},
                      FullDiskCase{"DumpDoesNotFit", "4M", "out.txt"}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

// A text large enough that the import runs for a while (40 MB).
std::string LongText() {
  std::string text = kHeaderLine;
  text.reserve(40u << 20);
  while (text.size() < (40u << 20)) text += "1.2345678E-03 -4.5678901E+01\r\n";
  return text;
}

// Starts `command` (the converter, or a wrapper that runs it) in dir with
// standard output to /dev/null; returns the child's id.
pid_t StartInFolder(const std::string& dir, const std::vector<std::string>& command) {
  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(126);
    const rlimit noCore = {0, 0};  // SIGQUIT would leave a core file in dir
    setrlimit(RLIMIT_CORE, &noCore);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Waits until process `pid` writes an output in dir (at most about a
// second); true if it was seen.
bool AwaitPendingOutput(pid_t pid, const std::string& dir) {
  for (int i = 0; i < 5000; ++i) {
    if (!PendingOutputs(pid, dir).empty()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Waits at most `seconds` for the child to end; kills it if it does not.
// Returns its wait status, or -1 when it had to be killed.
int AwaitEnd(pid_t child, int seconds) {
  int status = 0;
  for (int i = 0; i < seconds * 1000; ++i) {
    if (waitpid(child, &status, WNOHANG) == child) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return -1;
}

// Waits until fft.dat's named temporary file exists in dir (at most about
// a second); true if it was seen.
bool AwaitNamedSpectrumFile(const std::string& dir) {
  for (int i = 0; i < 5000; ++i) {
    for (const std::string& name : ListDir(dir)) {
      if (name.rfind("fft.dat.tmp", 0) == 0) return true;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

class InterruptedRun : public ::testing::TestWithParam<int> {};

TEST_P(InterruptedRun, LeavesNoTemporaryFile) {
  const int signal = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), LongText());
  WriteFileBytes(dir.File("fft.dat"), "earlier");

  pid_t child = StartInFolder(dir.path, {ConverterPath(), "20150816"});
  ASSERT_GE(child, 0);
  const bool sawTemporary = AwaitPendingOutput(child, dir.path);
  kill(child, signal);
  const int status = AwaitEnd(child, 10);
  ASSERT_TRUE(sawTemporary);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was interrupted";
  EXPECT_EQ(WTERMSIG(status), signal);
  EXPECT_TRUE(ReadFileBytes(dir.File("fft.dat")) == "earlier");
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"20150816.txt", "fft.dat"}));
}

INSTANTIATE_TEST_SUITE_P(StopSignals, InterruptedRun, ::testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM,
                                                                     SIGUSR1, SIGUSR2),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(sigabbrev_np(info.param));
                         });

// A run stopped by SIGKILL cleans up nothing. Where the folder takes files
// without a name it leaves nothing all the same, except in the placing of
// the names, which takes a few hundred microseconds; where it does not (the
// seam refuse_unnamed_files), temporary files may stay. Either way the
// outputs are all the earlier ones or all the complete new ones.
class KilledRun : public ::testing::TestWithParam<bool> {};

// An observation of 262144 pairs (5 MB of text): a run of some tens of ms.
std::string ObservationText() {
  std::string text = kHeaderLine;
  uint32_t state = 20150816;
  char line[64];
  for (int i = 0; i < kTransformSize; ++i) {
    state = state * 1664525u + 1013904223u;
    const int length = std::snprintf(line, sizeof line, "%.6g %.6g\r\n", (state >> 8) * 1e-7 - 0.8,
                                     (state & 0xFFFF) * 1e-5 - 0.3);
    text.append(line, static_cast<size_t>(length));
  }
  return text;
}

TEST_P(KilledRun, LeavesTheEarlierOrTheNewOutputsAndNoTemporaryFile) {
  const bool refusing = GetParam();
  const std::string refuser = SPECTRUM2IQ_REFUSER;
  if (refusing && refuser.empty()) GTEST_SKIP() << "no refuse_unnamed_files on this system";
  std::vector<std::string> command = {ConverterPath(), "20150816"};
  if (refusing) command.insert(command.begin(), refuser);
  ScratchDir dir;
  const bool unnamed = !refusing && FolderTakesUnnamedFiles(dir.path);
  const std::string text = ObservationText();
  const std::vector<std::string> outputs = {"20150816.wav", "fft.dat", "out.txt"};

  // Whole runs: their outputs, and the shorter time one takes.
  ScratchDir whole;
  WriteFileBytes(whole.File("20150816.txt"), text);
  std::chrono::microseconds took = std::chrono::seconds(60);
  for (int i = 0; i < 2; ++i) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t first = StartInFolder(whole.path, command);
    ASSERT_EQ(AwaitEnd(first, 30), 0);
    took = std::min(took, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started));
  }
  if (refusing && ListDir(whole.path).size() == 1) GTEST_SKIP() << "refuse_unnamed_files cannot filter here";
  std::vector<std::string> complete;
  for (const std::string& name : outputs) complete.push_back(ReadFileBytes(whole.File(name)));

  // Killed at random moments in the first half of a run as fast, long
  // before it would place its outputs (the stress script's kills fall
  // anywhere).
  WriteFileBytes(dir.File("20150816.txt"), text);
  std::mt19937 random(20150816);
  std::uniform_int_distribution<long> moment(0, took.count() / 2);
  for (int run = 0; run < 12; ++run) {
    for (const std::string& name : outputs) WriteFileBytes(dir.File(name), "earlier " + name);
    const pid_t child = StartInFolder(dir.path, command);
    ASSERT_GE(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    kill(child, SIGKILL);
    ASSERT_NE(AwaitEnd(child, 30), -1);
    int earlier = 0;
    int fresh = 0;
    for (size_t i = 0; i < outputs.size(); ++i) {
      const std::string bytes = ReadFileBytes(dir.File(outputs[i]));
      earlier += bytes == "earlier " + outputs[i];
      fresh += bytes == complete[i];
    }
    EXPECT_TRUE(earlier == 3 || fresh == 3) << "run " << run << ": " << earlier << " earlier, " << fresh << " new";
    std::vector<std::string> names = ListDir(dir.path);
    if (unnamed) {
      EXPECT_EQ(names, (std::vector<std::string>{"20150816.txt", "20150816.wav", "fft.dat", "out.txt"}))
          << "run " << run;
    }
    for (const std::string& name : names) {
      if (name.find(".tmp") != std::string::npos) unlink(dir.File(name).c_str());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, KilledRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "WithoutUnnamedFiles" : "WithUnnamedFiles");
                         });

// The interruptions that clean up, where the named temporary files serve.
TEST(InterruptedRunWithoutUnnamedFiles, RemovesTheTemporaryFiles) {
  const std::string refuser = SPECTRUM2IQ_REFUSER;
  if (refuser.empty()) GTEST_SKIP() << "no refuse_unnamed_files on this system";
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2}) {
    ScratchDir dir;
    WriteFileBytes(dir.File("20150816.txt"), LongText());
    WriteFileBytes(dir.File("fft.dat"), "earlier");
    pid_t child = StartInFolder(dir.path, {refuser, ConverterPath(), "20150816"});
    ASSERT_GE(child, 0);
    // The temporary file is named where no unnamed file may be made.
    const bool named = AwaitNamedSpectrumFile(dir.path);
    kill(child, signal);
    const int status = AwaitEnd(child, 10);
    ASSERT_TRUE(named) << sigabbrev_np(signal);
    ASSERT_TRUE(WIFSIGNALED(status)) << sigabbrev_np(signal);
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_TRUE(ReadFileBytes(dir.File("fft.dat")) == "earlier") << sigabbrev_np(signal);
    EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"20150816.txt", "fft.dat"})) << sigabbrev_np(signal);
  }
}

// A FUSE file system that refuses files without a name (bindfs), mounted
// over a folder of its own and unmounted again afterwards.
struct RefusingMount {
  RefusingMount() {
    mkdir(inner.File("mount").c_str(), 0755);
    mkdir(inner.File("under").c_str(), 0755);
    path = inner.File("mount");
    if (geteuid() != 0) {
      why = "mounting bindfs here needs root";
    } else if (access("/usr/bin/bindfs", X_OK) != 0) {
      why = "needs bindfs (Debian package bindfs)";
    } else if (access("/dev/fuse", R_OK | W_OK) != 0) {
      why = "no /dev/fuse on this machine";
    } else if (std::system(("/usr/bin/bindfs '" + inner.File("under") + "' '" + path + "' </dev/null >/dev/null 2>&1")
                               .c_str()) != 0) {
      // (Not RunShell: the file system's process would keep its pipes open.)
      why = "bindfs cannot mount here";
    } else {
      mounted = true;
    }
  }
  ~RefusingMount() {
    if (mounted) umount(path.c_str());
  }
  ScratchDir inner;
  std::string path;
  bool mounted = false;
  std::string why;
};

TEST(RefusingFileSystem, NamedTemporaryFilesServeAndKeepThePromise) {
  RefusingMount mount;
  if (!mount.mounted) GTEST_SKIP() << mount.why;
  ASSERT_FALSE(FolderTakesUnnamedFiles(mount.path)) << "bindfs now offers files without a name";
  const std::string text = ObservationText();
  const std::vector<std::string> outputs = {"20150816.wav", "fft.dat", "out.txt"};
  ScratchDir plain;
  WriteFileBytes(plain.File("20150816.txt"), text);
  ASSERT_EQ(RunConverter(plain.path, {"20150816"}).exitStatus, 0);
  WriteFileBytes(mount.path + "/20150816.txt", text);

  // A whole run: the same bytes as elsewhere, and nothing else left.
  for (const std::string& name : outputs) WriteFileBytes(mount.path + "/" + name, "earlier " + name);
  ProcessResult run = RunConverter(mount.path, {"20150816"});
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  for (const std::string& name : outputs) {
    EXPECT_TRUE(ReadFileBytes(mount.path + "/" + name) == ReadFileBytes(plain.File(name))) << name;
  }
  EXPECT_EQ(ListDir(mount.path), (std::vector<std::string>{"20150816.txt", "20150816.wav", "fft.dat", "out.txt"}));

  // Stopped while writing: the temporary file is named, and removed.
  for (const std::string& name : outputs) WriteFileBytes(mount.path + "/" + name, "earlier " + name);
  WriteFileBytes(mount.path + "/20150816.txt", LongText());
  const pid_t child = StartInFolder(mount.path, {ConverterPath(), "20150816"});
  ASSERT_GE(child, 0);
  const bool named = AwaitNamedSpectrumFile(mount.path);
  kill(child, SIGTERM);
  const int status = AwaitEnd(child, 10);
  ASSERT_TRUE(named);
  ASSERT_TRUE(WIFSIGNALED(status));
  for (const std::string& name : outputs) {
    EXPECT_TRUE(ReadFileBytes(mount.path + "/" + name) == "earlier " + name) << name;
  }
  EXPECT_EQ(ListDir(mount.path), (std::vector<std::string>{"20150816.txt", "20150816.wav", "fft.dat", "out.txt"}));
}

// Without /proc an unprivileged run may be unable to name a file that has
// none (kernels before 6.10 refuse it AT_EMPTY_PATH): the named temporary
// files serve from the start, with the same outputs and nothing left.
TEST(NoProcFileSystem, NamedTemporaryFilesServe) {
  if (geteuid() != 0) GTEST_SKIP() << "hiding /proc in a mount namespace needs root";
  if (access("/usr/bin/unshare", X_OK) != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs unshare and setpriv";
  }
  ScratchDir plain;
  WriteFileBytes(plain.File("20150816.txt"), RotatingPhasorText());
  ASSERT_EQ(RunConverter(plain.path, {"20150816"}).exitStatus, 0);
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
  WriteFileBytes(dir.File("20150816.txt"), RotatingPhasorText());
  const std::vector<std::string> outputs = {"20150816.wav", "fft.dat", "out.txt"};
  for (const std::string& name : outputs) WriteFileBytes(dir.File(name), "earlier " + name);
  ASSERT_EQ(chmod(dir.File("20150816.txt").c_str(), 0644), 0);
  for (const std::string& name : outputs) ASSERT_EQ(chmod(dir.File(name).c_str(), 0666), 0);
  ProcessResult run = RunShell(dir.path, "exec /usr/bin/unshare --mount sh -c 'mount -t tmpfs none /proc && exec "
                                         "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups \"$0\" 20150816' '" +
                                             ConverterPath() + "'");
  if (run.exitStatus != 0 && run.err.find("spectrum2iq") == std::string::npos) {
    GTEST_SKIP() << "no mount namespace without /proc here: " << run.err;
  }
  EXPECT_EQ(run.exitStatus, 0) << run.err;
  for (const std::string& name : outputs) {
    EXPECT_TRUE(ReadFileBytes(dir.File(name)) == ReadFileBytes(plain.File(name))) << name;
  }
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"20150816.txt", "20150816.wav", "fft.dat", "out.txt"}));
}

// The run as process 1 of a PID namespace of its own, where a signal whose
// action is the default one does not end the process. Returns the child
// that runs `unshare`, or -1 when namespaces cannot be had here.
pid_t StartAsProcessOne(const std::string& dir, const std::string& input) {
  if (access("/usr/bin/unshare", X_OK) != 0) return -1;
  ProcessResult probe = RunShell(dir, "exec /usr/bin/unshare --pid --fork --kill-child true");
  if (probe.exitStatus != 0) return -1;
  return StartInFolder(dir, {"/usr/bin/unshare", "--pid", "--fork", "--kill-child", ConverterPath(), input});
}

// The converter's process id as seen from here: the one child of unshare.
pid_t AwaitOnlyChild(pid_t parent) {
  const std::string path = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
  for (int i = 0; i < 5000; ++i) {
    std::string children = ReadFileBytes(path);
    if (!children.empty()) return static_cast<pid_t>(std::stol(children));
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return -1;
}

// unshare ends as its child did: the same exit status, or the same signal.
int EndStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

TEST(ProcessOne, StopRequestDuringTheRunEndsItWithoutTemporaryFiles) {
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), LongText());
  WriteFileBytes(dir.File("fft.dat"), "earlier");
  pid_t unshare = StartAsProcessOne(dir.path, "20150816");
  if (unshare < 0) GTEST_SKIP() << "no PID namespace can be made here (needs unshare and the privilege)";
  const pid_t converter = AwaitOnlyChild(unshare);
  const bool sawTemporary = AwaitPendingOutput(converter, dir.path);
  kill(converter, SIGTERM);
  const int status = AwaitEnd(unshare, 10);
  ASSERT_TRUE(sawTemporary);
  ASSERT_NE(status, -1) << "the run did not end";
  EXPECT_EQ(EndStatus(status), 128 + SIGTERM);
  EXPECT_TRUE(ReadFileBytes(dir.File("fft.dat")) == "earlier");
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"20150816.txt", "fft.dat"}));
}

TEST(ProcessOne, StopRequestBeforeTheFirstOutputEndsTheRun) {
  // The run waits in the opening of a FIFO that nobody writes to.
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.File("20150816.txt").c_str(), 0644), 0);
  pid_t unshare = StartAsProcessOne(dir.path, "20150816");
  if (unshare < 0) GTEST_SKIP() << "no PID namespace can be made here (needs unshare and the privilege)";
  const pid_t converter = AwaitOnlyChild(unshare);
  // Until the run has installed its handlers, the signal would be ignored.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(converter, SIGTERM);
  const int status = AwaitEnd(unshare, 5);
  ASSERT_NE(status, -1) << "the run did not end";
  EXPECT_EQ(EndStatus(status), 128 + SIGTERM);
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"20150816.txt"}));
}

// Under a file-size limit the write that crosses it fails with EFBIG, which
// the run reports for the file; the kernel's SIGXFSZ does not end it.
struct FileSizeLimitCase {
  const char* name;
  const char* limitKiB;  // bash counts the limit in KiB
  const char* failing;
};

class FileSizeLimit : public ::testing::TestWithParam<FileSizeLimitCase> {};

TEST_P(FileSizeLimit, FailsNamingTheFileAndKeepsEveryEarlierOutput) {
  const FileSizeLimitCase& c = GetParam();
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), RotatingPhasorText());
  const std::vector<std::string> outputs = {"20150816.wav", "fft.dat", "out.txt"};
  for (const std::string& name : outputs) WriteFileBytes(dir.File(name), "earlier " + name);
  ProcessResult run = RunShell(dir.path, std::string("exec bash -c \"ulimit -f ") + c.limitKiB + "; exec '" +
                                             ConverterPath() + "' 20150816 >/dev/null\"");
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.err, std::string("spectrum2iq: ") + c.failing + ": File too large\n");
  for (const std::string& name : outputs) EXPECT_TRUE(ReadFileBytes(dir.File(name)) == "earlier " + name) << name;
  ExpectNoTemporaryFiles(dir.path);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FileSizeLimit,
    // fft.dat takes 1 MiB, the recording 2 MiB, the dump about 5 MB.
    ::testing::Values(FileSizeLimitCase{"SpectrumFileTooLarge", "512", "fft.dat"},
                      FileSizeLimitCase{"RecordingTooLarge", "1536", "20150816.wav"},
                      FileSizeLimitCase{"DumpTooLarge", "3072", "out.txt"}),
    [](const ::testing::TestParamInfo<FileSizeLimitCase>& info) { return std::string(info.param.name); });

// The folders a run may place its outputs in: a local one, where names are
// exchanged; one where the seam refuse_unnamed_files refuses the exchange
// (and files without a name), as NFS and FUSE do; and a real FUSE mount
// (bindfs), root only.
enum class PlacingFolderKind { kLocal, kWithoutExchange, kFuse };

struct PlacingFolder {
  explicit PlacingFolder(PlacingFolderKind kind) {
    const std::string refuser = SPECTRUM2IQ_REFUSER;
    switch (kind) {
      case PlacingFolderKind::kLocal:
        path = local.path;
        break;
      case PlacingFolderKind::kWithoutExchange:
        if (refuser.empty()) why = "no refuse_unnamed_files on this system";
        path = local.path;
        launcher = refuser;
        break;
      case PlacingFolderKind::kFuse:
        mount = std::make_unique<RefusingMount>();
        if (!mount->mounted) why = mount->why;
        path = mount->path;
        break;
    }
  }
  // The converter with these arguments, as a command for execv.
  std::vector<std::string> Command(const std::vector<std::string>& args) const {
    std::vector<std::string> command;
    if (!launcher.empty()) command.push_back(launcher);
    command.push_back(ConverterPath());
    command.insert(command.end(), args.begin(), args.end());
    return command;
  }
  ProcessResult Run(const std::vector<std::string>& args) const {
    std::string line = "exec";
    for (const std::string& word : Command(args)) line += " '" + word + "'";
    return RunShell(path, line + " >/dev/null");
  }
  // Named temporary files and kept earlier entries.
  std::vector<std::string> TemporaryNames() const {
    std::vector<std::string> names;
    for (const std::string& name : ListDir(path)) {
      if (name.find(".tmp") != std::string::npos || name.find(".old") != std::string::npos) names.push_back(name);
    }
    return names;
  }
  ScratchDir local;
  std::unique_ptr<RefusingMount> mount;
  std::string path;
  std::string launcher;
  std::string why;  // not empty: this folder cannot be had here
};

std::string FolderKindName(const ::testing::TestParamInfo<PlacingFolderKind>& info) {
  switch (info.param) {
    case PlacingFolderKind::kLocal:
      return "LocalFolder";
    case PlacingFolderKind::kWithoutExchange:
      return "WithoutExchange";
    case PlacingFolderKind::kFuse:
      return "FuseFolder";
  }
  return "";
}

// An entry at an output's name before the run: an earlier output, a link
// to a file elsewhere ("bulk/<name>"), a FIFO or a folder.
struct EarlierEntry {
  const char* name;
  char kind;  // 'f' file, 'l' link, 'p' FIFO, 'd' folder
};

struct FailedPlacingCase {
  const char* label;
  std::vector<std::string> options;
  std::vector<EarlierEntry> entries;
  const char* message;
};

const FailedPlacingCase kFailedPlacings[] = {
    {"a folder at out.txt",
     {},
     {{"fft.dat", 'f'}, {"20150816.wav", 'f'}, {"out.txt", 'd'}},
     "spectrum2iq: out.txt: Is a directory\n"},
    {"a folder at the meta file",
     {"--sigmf"},
     {{"fft.dat", 'f'}, {"20150816.wav", 'f'}, {"out.txt", 'f'}, {"20150816.sigmf-data", 'f'},
      {"20150816.sigmf-meta", 'd'}},
     "spectrum2iq: 20150816.sigmf-meta: Is a directory\n"},
    {"a link, a FIFO, then a folder",
     {},
     {{"fft.dat", 'l'}, {"20150816.wav", 'p'}, {"out.txt", 'd'}},
     "spectrum2iq: out.txt: Is a directory\n"},
    {"a link and a FIFO after a file, then a folder",
     {"--sigmf"},
     {{"fft.dat", 'f'}, {"20150816.wav", 'l'}, {"out.txt", 'p'}, {"20150816.sigmf-meta", 'd'}},
     "spectrum2iq: 20150816.sigmf-meta: Is a directory\n"},
    {"every output, a folder at the last",
     {"--iq16", "--sigmf"},
     {{"fft.dat", 'f'}, {"20150816.wav", 'f'}, {"out.txt", 'f'}, {"20150816.sigmf-data", 'f'},
      {"20150816-ci16.sigmf-data", 'f'}, {"20150816.sigmf-meta", 'f'}, {"20150816-ci16.sigmf-meta", 'd'}},
     "spectrum2iq: 20150816-ci16.sigmf-meta: Is a directory\n"},
};

class PlacingFailure : public ::testing::TestWithParam<PlacingFolderKind> {};

// A run whose placing fails leaves every earlier entry the entry it was: a
// file the same file, a link the same link to the same target (which is
// not written), a FIFO the same FIFO; nothing else is left.
TEST_P(PlacingFailure, LeavesEveryEarlierEntryAsItWas) {
  for (const FailedPlacingCase& c : kFailedPlacings) {
    PlacingFolder folder(GetParam());
    if (!folder.why.empty()) GTEST_SKIP() << folder.why;
    const std::string& dir = folder.path;
    WriteFileBytes(dir + "/20150816.txt", kHeaderLine + "1 0\r\n0.5 -0.25\r\n");
    mkdir((dir + "/bulk").c_str(), 0755);
    for (const EarlierEntry& entry : c.entries) {
      const std::string path = dir + "/" + entry.name;
      if (entry.kind == 'f') {
        WriteFileBytes(path, std::string("earlier ") + entry.name);
      } else if (entry.kind == 'd') {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      } else if (entry.kind == 'p') {
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      } else {
        WriteFileBytes(dir + "/bulk/" + entry.name, std::string("bulk ") + entry.name);
        ASSERT_EQ(symlink((std::string("bulk/") + entry.name).c_str(), path.c_str()), 0);
      }
    }
    const std::vector<std::string> names = ListDir(dir);
    std::vector<std::string> before;
    for (const std::string& name : names) before.push_back(DescribeEntry(dir + "/" + name));
    const std::vector<std::string> bulk = ListDir(dir + "/bulk");

    std::vector<std::string> args = c.options;
    args.push_back("20150816");
    ProcessResult run = folder.Run(args);
    EXPECT_EQ(run.exitStatus, 1) << c.label;
    EXPECT_EQ(run.err, c.message) << c.label;
    ASSERT_EQ(ListDir(dir), names) << c.label;
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(DescribeEntry(dir + "/" + names[i]), before[i]) << c.label << ": " << names[i];
    }
    for (const std::string& name : bulk) {
      EXPECT_EQ(ReadFileBytes(dir + "/bulk/" + name), "bulk " + name) << c.label;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, PlacingFailure,
                         ::testing::Values(PlacingFolderKind::kLocal, PlacingFolderKind::kWithoutExchange,
                                           PlacingFolderKind::kFuse),
                         FolderKindName);

// A small observation: a run of a few milliseconds.
std::string ShortObservationText() {
  std::string text = kHeaderLine;
  uint32_t state = 20150816;
  char line[64];
  for (int i = 0; i < 20000; ++i) {
    state = state * 1664525u + 1013904223u;
    const int length = std::snprintf(line, sizeof line, "%.6g %.6g\r\n", (state >> 8) * 1e-7 - 0.8,
                                     (state & 0xFFFF) * 1e-5 - 0.3);
    text.append(line, static_cast<size_t>(length));
  }
  return text;
}

class KilledRunsTidiedUp : public ::testing::TestWithParam<PlacingFolderKind> {};

// Waits until process `pid` writes its first output in dir (at most about
// ten seconds: a loaded machine, a sanitizer build); true if it was seen.
// Its temporary names, where it has any, go to `names`.
bool AwaitOwnOutput(pid_t pid, const std::string& dir, std::vector<std::string>& names) {
  const std::string own = ".tmp" + std::to_string(pid) + "-";
  for (int i = 0; i < 50000; ++i) {
    bool writing = false;
    for (const std::string& path : PendingOutputs(pid, dir)) {
      if (path.rfind("/proc/", 0) == 0) writing = true;
      if (path.find(own) != std::string::npos) {
        writing = true;
        names.push_back(path.substr(path.rfind('/') + 1));
      }
    }
    if (writing) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

// Runs killed by SIGKILL while they write leave what they cannot clean up;
// the next complete run in the folder removes it, but not the temporary
// file of a run that is still alive (stopped here), which that run places
// itself.
TEST_P(KilledRunsTidiedUp, ByTheNextCompleteRun) {
  PlacingFolder folder(GetParam());
  if (!folder.why.empty()) GTEST_SKIP() << folder.why;
  const std::string& dir = folder.path;
  const bool named = GetParam() != PlacingFolderKind::kLocal;
  WriteFileBytes(dir + "/20150816.txt", LongText());
  for (int run = 0; run < 20; ++run) {
    const pid_t child = StartInFolder(dir, folder.Command({"20150816"}));
    ASSERT_GE(child, 0);
    std::vector<std::string> names;
    const bool writing = AwaitOwnOutput(child, dir, names);
    kill(child, SIGKILL);
    ASSERT_NE(AwaitEnd(child, 30), -1);
    ASSERT_TRUE(writing) << "run " << run;
  }
  if (named) {
    EXPECT_GE(folder.TemporaryNames().size(), 20u);
  }

  // A run stopped while its first output is being written.
  WriteFileBytes(dir + "/20150817.txt", LongText());
  const pid_t stopped = StartInFolder(dir, folder.Command({"20150817"}));
  ASSERT_GE(stopped, 0);
  std::vector<std::string> stoppedNames;
  const bool writing = AwaitOwnOutput(stopped, dir, stoppedNames);
  kill(stopped, SIGSTOP);
  ASSERT_TRUE(writing);
  EXPECT_EQ(stoppedNames.size(), named ? 1u : 0u);

  WriteFileBytes(dir + "/20150816.txt", ShortObservationText());
  ProcessResult complete = folder.Run({"20150816"});
  EXPECT_EQ(complete.exitStatus, 0) << complete.err;
  EXPECT_EQ(folder.TemporaryNames(), stoppedNames);

  kill(stopped, SIGCONT);
  EXPECT_EQ(AwaitEnd(stopped, 60), 0);
  EXPECT_EQ(ListDir(dir), (std::vector<std::string>{"20150816.txt", "20150816.wav", "20150817.txt", "20150817.wav",
                                                    "fft.dat", "out.txt"}));
}

INSTANTIATE_TEST_SUITE_P(Folders, KilledRunsTidiedUp,
                         ::testing::Values(PlacingFolderKind::kLocal, PlacingFolderKind::kWithoutExchange,
                                           PlacingFolderKind::kFuse),
                         FolderKindName);

}  // namespace
