// Failures from outside: unreadable input, a full disk, an interrupted run.
// Each must give a non-zero exit and a message naming the file, keep the
// earlier outputs as they were and leave no temporary file behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  WriteFileBytes(disk.path + "/" + c.failing, "earlier");

  ProcessResult run = RunConverter(disk.path, {"20150816"});
  EXPECT_NE(run.exitStatus, 0);
  EXPECT_EQ(run.err, std::string("spectrum2iq: ") + c.failing + ": No space left on device\n");
  EXPECT_EQ(ReadFileBytes(disk.path + "/" + c.failing), "earlier");
  ExpectNoTemporaryFiles(disk.path);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FullDiskTest,
    // fft.dat takes 1 MiB, the recording 2 MiB, the dump about 5 MB.
    ::testing::Values(FullDiskCase{"SampleFileDoesNotFit", "512K", "fft.dat"},
                      FullDiskCase{"RecordingDoesNotFit", "3M", "20150816.wav"},
                      FullDiskCase{"DumpDoesNotFit", "4M", "out.txt"}),
    [](const ::testing::TestParamInfo<FullDiskCase>& info) { return std::string(info.param.name); });

TEST(FaultInjection, InterruptedRunLeavesNoTemporaryFile) {
  ScratchDir dir;
  // Large enough that the import runs for a while.
  std::string text = kHeaderLine;
  text.reserve(40u << 20);
  while (text.size() < (40u << 20)) text += "1.2345678E-03 -4.5678901E+01\r\n";
  WriteFileBytes(dir.File("20150816.txt"), text);
  WriteFileBytes(dir.File("fft.dat"), "earlier");

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(dir.path.c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(126);
    execl(ConverterPath().c_str(), ConverterPath().c_str(), "20150816", static_cast<char*>(nullptr));
    _exit(127);
  }
  // Wait until the sample file's temporary file exists, then interrupt.
  bool sawTemporary = false;
  for (int i = 0; i < 5000 && !sawTemporary; ++i) {
    for (const std::string& name : ListDir(dir.path)) sawTemporary |= name.rfind("fft.dat.tmp", 0) == 0;
    if (!sawTemporary) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(sawTemporary);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was interrupted";
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(ReadFileBytes(dir.File("fft.dat")), "earlier");
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"20150816.txt", "fft.dat"}));
}

}  // namespace
