// Outputs that cannot be created or completely written: the error comes
// back, an earlier file stays as it was and no temporary file is left.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/output_files.h"
#include "output/recording.h"
#include "output/sample_dump.h"
#include "support/test_support.h"
#include "textio/print.h"

namespace {

// Lowers the largest size a file may grow to for as long as it lives, with
// SIGXFSZ ignored, so a write past the limit fails with EFBIG.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    // The signal is ignored before the limit drops, because its default action would end the test
    // process instead of letting the write return an error.
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous);
    rlimit lowered = previous;
    // Only the soft limit drops. The hard limit stays, so the destructor can raise the soft one
    // again without privileges.
    lowered.rlim_cur = bytes;
    active = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    // The reverse of the constructor's order: the old limit is back before the signal can act
    // again.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
  }
  rlimit previous{};
  void (*previousHandler)(int) = SIG_DFL;
  bool active = false;
};

enum class Output { kRecording, kSampleDump };

const char* NameOf(Output output) { return output == Output::kRecording ? "Recording" : "SampleDump"; }

// GoogleTest finds this function by the argument's type and uses it to show the parameter by name
// in failure messages.
void PrintTo(Output output, std::ostream* out) { *out << NameOf(output); }

struct OutputFailure : testing::TestWithParam<Output> {
  void SetUp() override {
    // The console file lies in the scratch folder, so the expected listings of that folder name it
    // as well.
    console->fd = open(dir.File("console").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(console->fd, 0);
    for (size_t i = 0; i < 2 * 262144; ++i) buffer->element[i] = static_cast<float>(i % 977) * 0.37f;
  }
  void TearDown() override { close(console->fd); }

  int Write(const std::string& path) {
    if (GetParam() == Output::kRecording) return WriteRecordingFile(path.c_str(), *buffer, *console);
    return WriteSampleDumpFile(path.c_str(), *buffer);
  }
  std::string ConsoleBytes() {
    // Bytes may still wait in the channel, so they are flushed before the file is read.
    EXPECT_EQ(FlushChannel(*console), 0);
    return ReadFileBytes(dir.File("console"));
  }
  // 52 bytes of info chunk, 132 of header and a 3-byte mark after each make 190; the dump is given
  // no console.
  size_t EchoBytes() const { return GetParam() == Output::kRecording ? 190 : 0; }

  ScratchDir dir;
  std::unique_ptr<ComplexBuffer> buffer{new ComplexBuffer()};
  std::unique_ptr<OutputChannel> console = std::make_unique<OutputChannel>();
};

TEST_P(OutputFailure, TargetStandingAsADirectoryFailsAndStaysUntouched) {
  const std::string target = dir.File("target");
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  WriteFileBytes(target + "/inside", "kept");

  EXPECT_EQ(Write(target), EISDIR);
  struct stat info;
  ASSERT_EQ(stat(target.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(ListDir(target), std::vector<std::string>{"inside"});
  EXPECT_EQ(ReadFileBytes(target + "/inside"), "kept");
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"console", "target"}));
  // The file could be created, so the echoes were made.
  EXPECT_EQ(ConsoleBytes().size(), EchoBytes());
}

TEST_P(OutputFailure, MissingFolderFailsBeforeAnyEcho) {
  // Creating the file is the first step and fails here, so the write function, which makes the
  // echoes, is not called.
  EXPECT_EQ(Write(dir.File("absent/x.out")), ENOENT);
  EXPECT_EQ(ConsoleBytes(), "");
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"console"});
}

TEST_P(OutputFailure, FailedWriteLeavesEarlierFileAsItWas) {
  const std::string target = dir.File("target");
  const std::string earlier(3000000, 'E');
  // Written before the limit is lowered, since its 3000000 bytes would not fit under it.
  WriteFileBytes(target, earlier);
  int error = 0;
  {
    // Both outputs need more: the recording has 2097284 bytes, and the dump prints 524288 numbers
    // of at least two characters each. The inner scope restores the limit before the checks.
    FileSizeLimit limit(100000);
    ASSERT_TRUE(limit.active);
    error = Write(target);
  }
  EXPECT_EQ(error, EFBIG);
  EXPECT_EQ(ReadFileBytes(target), earlier);
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"console", "target"}));
}

TEST_P(OutputFailure, UnwritableFolderFailsAndLeavesEarlierFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const std::string folder = dir.File("locked");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  WriteFileBytes(folder + "/target", "earlier");
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  EXPECT_EQ(Write(folder + "/target"), EACCES);
  EXPECT_EQ(ReadFileBytes(folder + "/target"), "earlier");
  EXPECT_EQ(ListDir(folder), std::vector<std::string>{"target"});
}

INSTANTIATE_TEST_SUITE_P(BothOutputs, OutputFailure,
                         testing::Values(Output::kRecording, Output::kSampleDump),
                         [](const testing::TestParamInfo<Output>& info) {
                           return std::string(NameOf(info.param));
                         });

}  // namespace
