// A run that gets fewer threads than it asks for, down to none beside the
// calling thread, writes the same bytes as one that gets them all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "run/conversion.h"
#include "support/test_support.h"
#include "system/os.h"

namespace {

struct RunFiles {
  RunOutcome outcome;
  std::string console, sampleFile, recording, dump;
};

// Runs the conversion in this process in dir, the console in a file, with
// `starts` thread starts allowed (negative: no limit).
RunFiles ConvertIn(const std::string& dir, int starts) {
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
  const char* args[] = {"20150816"};
  files.outcome = RunConversion(1, args);
  LimitThreadStarts(-1);
  dup2(savedOut, 1);
  close(savedOut);
  EXPECT_EQ(chdir(previous), 0);
  files.console = ReadFileBytes(dir + "/console.out");
  files.sampleFile = ReadFileBytes(dir + "/fft.dat");
  files.recording = ReadFileBytes(dir + "/20150816.wav");
  files.dump = ReadFileBytes(dir + "/out.txt");
  return files;
}

TEST(ThreadLimits, EveryThreadCountGivesTheSameBytes) {
  // A full spectrum of varied values: enough text for many import chunks.
  std::mt19937 random(20150816);
  std::uniform_real_distribution<double> value(-1e4, 1e4);
  std::string text = "20150816 172600 0 0\r\n";
  char line[64];
  for (int k = 0; k < 262144; ++k) {
    std::snprintf(line, sizeof line, "%.6g %.5g\r\n", value(random), value(random) / 3);
    text += line;
  }
  ScratchDir dir;
  WriteFileBytes(dir.File("20150816.txt"), text);
  const RunFiles unlimited = ConvertIn(dir.path, -1);
  ASSERT_EQ(unlimited.outcome.error, 0);
  ASSERT_EQ(unlimited.sampleFile.size(), 8u * 262144);
  for (int starts : {0, 1, 2, 3, 5}) {
    const RunFiles limited = ConvertIn(dir.path, starts);
    EXPECT_EQ(limited.outcome.error, 0) << starts;
    EXPECT_TRUE(limited.console == unlimited.console) << starts;
    EXPECT_TRUE(limited.sampleFile == unlimited.sampleFile) << starts;
    EXPECT_TRUE(limited.recording == unlimited.recording) << starts;
    EXPECT_TRUE(limited.dump == unlimited.dump) << starts;
  }
  EXPECT_EQ(ListDir(dir.path),
            (std::vector<std::string>{"20150816.txt", "20150816.wav", "console.out", "fft.dat", "out.txt"}));
}

}  // namespace
