// A run that gets fewer threads than it asks for, down to none beside the
// calling thread, writes the same bytes as one that gets them all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "run/conversion.h"
#include "support/generated_text.h"
#include "support/test_support.h"
#include "system/os.h"
#include "system/os_internal.h"

namespace {

struct RunFiles {
  RunOutcome outcome;
  std::string console, spectrumFile, recording, dump;
};

// Runs the conversion in this process in dir, the console in a file, with
// `starts` thread starts allowed (negative: no limit) and `idleCores` cores
// taken to be idle, however busy the machine is.
RunFiles ConvertIn(const std::string& dir, int starts, int idleCores = 64) {
  RunFiles files;
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(dir.c_str()) != 0) {
    ADD_FAILURE() << "cannot enter " << dir;
    return files;
  }
  std::fflush(stdout);
  const int savedOut = dup(1);
  const int console = open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(console, 1);
  close(console);
  LimitThreadStarts(starts);
  AssumeIdleCores(idleCores);
  RunRequest request;
  std::memcpy(request.base.text, "20150816", 9);
  files.outcome = RunConversion(request);
  LimitThreadStarts(-1);
  AssumeEveryCoreIdle();
  dup2(savedOut, 1);
  close(savedOut);
  EXPECT_EQ(chdir(previous), 0);
  files.console = ReadFileBytes(dir + "/console.out");
  files.spectrumFile = ReadFileBytes(dir + "/fft.dat");
  files.recording = ReadFileBytes(dir + "/20150816.wav");
  files.dump = ReadFileBytes(dir + "/out.txt");
  return files;
}

TEST(ThreadLimits, EveryThreadCountGivesTheSameBytes) {
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), VariedSpectrumText());
  const RunFiles unlimited = ConvertIn(dir.path, -1);
  ASSERT_EQ(unlimited.outcome.error, 0);
  ASSERT_EQ(unlimited.spectrumFile.size(), 8u * 262144);
  // Thread starts refused by the system, or not tried on a busy machine.
  struct Limit {
    int starts;
    int idleCores;
  };
  for (Limit limit : {Limit{0, 64}, Limit{1, 64}, Limit{2, 64}, Limit{3, 64}, Limit{5, 64}, Limit{-1, 1},
                      Limit{-1, 2}}) {
    const RunFiles limited = ConvertIn(dir.path, limit.starts, limit.idleCores);
    const std::string name = std::to_string(limit.starts) + " starts, " + std::to_string(limit.idleCores) + " idle";
    EXPECT_EQ(limited.outcome.error, 0) << name;
    EXPECT_TRUE(limited.console == unlimited.console) << name;
    EXPECT_TRUE(limited.spectrumFile == unlimited.spectrumFile) << name;
    EXPECT_TRUE(limited.recording == unlimited.recording) << name;
    EXPECT_TRUE(limited.dump == unlimited.dump) << name;
  }
  EXPECT_EQ(ListDir(dir.path),
            (std::vector<std::string>{"20150816.txt", "20150816.wav", "console.out", "fft.dat", "out.txt"}));
}

}  // namespace
