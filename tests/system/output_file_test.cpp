// Committing an output file: the target ends up as a regular file holding
// exactly the new bytes, whatever stood there before, and no temporary
// file is left behind.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "system/output_file_internal.h"

namespace {

struct Commit : testing::Test {
  // Writes `bytes` through a new output file for `name` and commits it.
  void WriteThrough(const std::string& name, const std::string& bytes) {
    ASSERT_EQ(BeginOutputFile(*file, dir.File(name).c_str()), 0);
    WriteBytes(file->channel, bytes.data(), bytes.size());
    ASSERT_EQ(CommitOutputFile(*file), 0);
  }
  bool IsRegularFile(const std::string& name) {
    struct stat info;
    return lstat(dir.File(name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }

  ScratchDir dir;
  std::unique_ptr<OutputFile> file = std::make_unique<OutputFile>();
};

TEST_F(Commit, CreatesAMissingTarget) {
  WriteThrough("out", "new bytes");
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
}

TEST_F(Commit, ReplacesAnEarlierFileOfAnyLength) {
  for (const std::string& earlier : {std::string(), std::string(5, 'e'), std::string(300000, 'E')}) {
    WriteFileBytes(dir.File("out"), earlier);
    WriteThrough("out", "new bytes");
    EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
    EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
  }
}

TEST_F(Commit, AnotherLinkToTheEarlierFileKeepsItsBytes) {
  WriteFileBytes(dir.File("out"), "earlier");
  ASSERT_EQ(link(dir.File("out").c_str(), dir.File("kept").c_str()), 0);
  WriteThrough("out", "new bytes");
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
  EXPECT_EQ(ReadFileBytes(dir.File("kept")), "earlier");
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"kept", "out"}));
}

TEST_F(Commit, SymbolicLinkAtTheTargetIsReplacedNotWrittenThrough) {
  WriteFileBytes(dir.File("elsewhere"), "earlier");
  ASSERT_EQ(symlink("elsewhere", dir.File("out").c_str()), 0);
  WriteThrough("out", "new bytes");
  EXPECT_TRUE(IsRegularFile("out"));
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
  EXPECT_EQ(ReadFileBytes(dir.File("elsewhere")), "earlier");
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"elsewhere", "out"}));
}

// Where the earlier file waits for RemoveReplacedFile: kept by a descriptor
// without a name where the new file had none, else under the temporary name.
std::string WaitingReplacedFile(const OutputFile& file) {
  if (file.replacedFd >= 0) return "/proc/self/fd/" + std::to_string(file.replacedFd);
  return file.temp;
}

TEST_F(Commit, NoNameExistsUntilTheFileIsPlaced) {
  const bool unnamed = FolderTakesUnnamedFiles(dir.path);
  WriteFileBytes(dir.File("out"), "earlier");
  ASSERT_EQ(BeginOutputFile(*file, dir.File("out").c_str()), 0);
  WriteBytes(file->channel, "new bytes", 9);
  ASSERT_EQ(CompleteOutputFile(*file), 0);
  // Complete, and no name of its own where the folder allows that.
  const std::vector<std::string> pending = PendingOutputs(getpid(), dir.path);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(ReadFileBytes(pending[0]), "new bytes");
  EXPECT_EQ(ListDir(dir.path).size(), unnamed ? 1u : 2u);
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "earlier");
  ASSERT_EQ(PlaceOutputFile(*file), 0);
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
  // No temporary name outlives the placing of a file that had no name.
  if (unnamed) {
    EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
  }
  EXPECT_EQ(RemoveReplacedFile(*file), 0);
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
}

TEST_F(Commit, AbandonedFileLeavesNothing) {
  WriteFileBytes(dir.File("out"), "earlier");
  for (bool completed : {false, true}) {
    ASSERT_EQ(BeginOutputFile(*file, dir.File("out").c_str()), 0);
    WriteBytes(file->channel, "new bytes", 9);
    if (completed) {
      ASSERT_EQ(CompleteOutputFile(*file), 0);
    }
    AbandonOutputFile(*file);
    EXPECT_EQ(PendingOutputs(getpid(), dir.path), std::vector<std::string>{});
    EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
    EXPECT_EQ(ReadFileBytes(dir.File("out")), "earlier");
  }
}

TEST_F(Commit, PlacedFileStandsWhileTheEarlierWaitsToBeRemoved) {
  const bool unnamed = FolderTakesUnnamedFiles(dir.path);
  WriteFileBytes(dir.File("out"), "earlier");
  ASSERT_EQ(BeginOutputFile(*file, dir.File("out").c_str()), 0);
  WriteBytes(file->channel, "new bytes", 9);
  ASSERT_EQ(PlaceOutputFile(*file), 0);
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
  // The earlier file's bytes are still there, under no name where the new
  // file had none.
  const std::string waiting = WaitingReplacedFile(*file);
  EXPECT_EQ(ReadFileBytes(waiting), "earlier");
  struct stat info;
  ASSERT_EQ(stat(waiting.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, unnamed ? 0u : 1u);
  EXPECT_EQ(ListDir(dir.path).size(), unnamed ? 1u : 2u);
  EXPECT_EQ(RemoveReplacedFile(*file), 0);
  EXPECT_EQ(file->replacedFd, -1);
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
  EXPECT_EQ(RemoveReplacedFile(*file), 0);  // nothing left to remove
}

TEST_F(Commit, PlacingWithoutAnEarlierFileLeavesNothingToRemove) {
  ASSERT_EQ(BeginOutputFile(*file, dir.File("out").c_str()), 0);
  WriteBytes(file->channel, "new bytes", 9);
  ASSERT_EQ(PlaceOutputFile(*file), 0);
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
  EXPECT_EQ(RemoveReplacedFile(*file), 0);
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
}

TEST_F(Commit, AbandonAfterPlacingRemovesOnlyTheEarlierFile) {
  WriteFileBytes(dir.File("out"), "earlier");
  ASSERT_EQ(BeginOutputFile(*file, dir.File("out").c_str()), 0);
  WriteBytes(file->channel, "new bytes", 9);
  ASSERT_EQ(PlaceOutputFile(*file), 0);
  AbandonOutputFile(*file);
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
}

TEST_F(Commit, DirectoryAtTheTargetFailsAndStays) {
  ASSERT_EQ(mkdir(dir.File("out").c_str(), 0755), 0);
  ASSERT_EQ(BeginOutputFile(*file, dir.File("out").c_str()), 0);
  WriteBytes(file->channel, "x", 1);
  EXPECT_EQ(CommitOutputFile(*file), EISDIR);
  struct stat info;
  ASSERT_EQ(lstat(dir.File("out").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
}

}  // namespace

// A set of outputs takes its names all or none: a later one that cannot be
// placed puts the earlier ones back.
struct PlaceSet : testing::Test {
  void Begin(int i, const std::string& name, const std::string& bytes) {
    ASSERT_EQ(BeginOutputFile(*files[i], dir.File(name).c_str()), 0);
    WriteBytes(files[i]->channel, bytes.data(), bytes.size());
  }
  ScratchDir dir;
  std::unique_ptr<OutputFile> files[3] = {std::make_unique<OutputFile>(), std::make_unique<OutputFile>(),
                                          std::make_unique<OutputFile>()};
  OutputFile* const set[3] = {files[0].get(), files[1].get(), files[2].get()};
};

TEST_F(PlaceSet, AllTakeTheirNamesAndTheEarlierFilesWaitForRemoval) {
  WriteFileBytes(dir.File("a"), "earlier a");
  Begin(0, "a", "new a");
  Begin(1, "b", "new b");
  Begin(2, "c", "new c");
  int failed = -1;
  ASSERT_EQ(PlaceOutputFiles(set, 3, failed), 0);
  // Files without a name leave no temporary name once placed.
  if (FolderTakesUnnamedFiles(dir.path)) {
    EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"a", "b", "c"}));
  }
  EXPECT_EQ(ReadFileBytes(WaitingReplacedFile(*set[0])), "earlier a");
  for (OutputFile* file : set) EXPECT_EQ(RemoveReplacedFile(*file), 0);
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"a", "b", "c"}));
  for (const char* name : {"a", "b", "c"}) EXPECT_EQ(ReadFileBytes(dir.File(name)), std::string("new ") + name);
}

TEST_F(PlaceSet, ALaterFailurePutsTheEarlierNamesBack) {
  // The first target stood before, the second did not; the third is a folder.
  WriteFileBytes(dir.File("a"), "earlier a");
  ASSERT_EQ(mkdir(dir.File("c").c_str(), 0755), 0);
  Begin(0, "a", "new a");
  Begin(1, "b", "new b");
  Begin(2, "c", "new c");
  int failed = -1;
  EXPECT_EQ(PlaceOutputFiles(set, 3, failed), EISDIR);
  EXPECT_EQ(failed, 2);
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(ReadFileBytes(dir.File("a")), "earlier a");
  EXPECT_EQ(ListDir(dir.File("c")), std::vector<std::string>{});
}
