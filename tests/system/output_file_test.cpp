// Committing an output file: the target ends up as a regular file holding
// exactly the new bytes, whatever stood there before, and no temporary
// file is left behind.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/test_support.h"
#include "system/files.h"
#include "system/output_file_internal.h"

namespace {

// Each test gets a new folder and a new OutputFile. Members are destroyed in reverse order, so the
// OutputFile goes before the folder that holds its files.
struct Commit : testing::Test {
  // Writes `bytes` through a new output file for `name` and commits it.
  void WriteThrough(const std::string& name, const std::string& bytes) {
    // A failed ASSERT leaves this helper but not the test that called it, whose later checks still
    // run.
    ASSERT_EQ(BeginOutputFile(*file, dir.File(name).c_str()), 0);
    WriteBytes(file->channel, bytes.data(), bytes.size());
    ASSERT_EQ(CommitOutputFile(*file), 0);
  }
  bool IsRegularFile(const std::string& name) {
    struct stat info;
    // lstat looks at the entry itself, so a symbolic link to a regular file does not pass.
    return lstat(dir.File(name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
  }

  ScratchDir dir;
  std::unique_ptr<OutputFile> file = std::make_unique<OutputFile>();
};

TEST_F(Commit, CreatesAMissingTarget) {
  WriteThrough("out", "new bytes");
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
  // The exact listing also proves that no temporary file remains; the later tests use it the same
  // way.
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
}

TEST_F(Commit, ReplacesAnEarlierFileOfAnyLength) {
  // The new content is 9 bytes, so the earlier files are empty, shorter and much longer. Writing
  // over the 300000 bytes in place without truncating would leave a tail. The same OutputFile
  // serves all three rounds, so it must be reusable after a commit.
  for (const std::string& earlier : {std::string(), std::string(5, 'e'), std::string(300000, 'E')}) {
    WriteFileBytes(dir.File("out"), earlier);
    WriteThrough("out", "new bytes");
    EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
    EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
  }
}

TEST_F(Commit, AnotherLinkToTheEarlierFileKeepsItsBytes) {
  WriteFileBytes(dir.File("out"), "earlier");
  // Both names now refer to one inode. Truncating and rewriting it would change "kept" as well, so
  // the commit has to put a different file under "out".
  ASSERT_EQ(link(dir.File("out").c_str(), dir.File("kept").c_str()), 0);
  WriteThrough("out", "new bytes");
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
  EXPECT_EQ(ReadFileBytes(dir.File("kept")), "earlier");
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"kept", "out"}));
}

TEST_F(Commit, SymbolicLinkAtTheTargetIsReplacedNotWrittenThrough) {
  WriteFileBytes(dir.File("elsewhere"), "earlier");
  // The link's text is relative and resolves inside the scratch folder, so a write that followed
  // it would land in "elsewhere" and show in the checks below.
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
  // Having nothing to remove counts as success, so callers need not know whether a file stood
  // there before.
  EXPECT_EQ(RemoveReplacedFile(*file), 0);
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
}

TEST_F(Commit, AbandonAfterPlacingRemovesOnlyTheEarlierFile) {
  WriteFileBytes(dir.File("out"), "earlier");
  ASSERT_EQ(BeginOutputFile(*file, dir.File("out").c_str()), 0);
  WriteBytes(file->channel, "new bytes", 9);
  ASSERT_EQ(PlaceOutputFile(*file), 0);
  // Once placed, the new file is no longer abandoned with the rest; what goes is the earlier file
  // kept aside.
  AbandonOutputFile(*file);
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "new bytes");
}

TEST_F(Commit, DirectoryAtTheTargetFailsAndStays) {
  ASSERT_EQ(mkdir(dir.File("out").c_str(), 0755), 0);
  // Beginning succeeds although the target is a folder; the error comes when the name is to be
  // taken.
  ASSERT_EQ(BeginOutputFile(*file, dir.File("out").c_str()), 0);
  WriteBytes(file->channel, "x", 1);
  EXPECT_EQ(CommitOutputFile(*file), EISDIR);
  struct stat info;
  ASSERT_EQ(lstat(dir.File("out").c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // The listing shows that the failed commit also cleaned up its own temporary file.
  EXPECT_EQ(ListDir(dir.path), std::vector<std::string>{"out"});
}

}  // namespace

// A set of outputs takes its names all or none: a later one that cannot be
// placed puts the earlier ones back.
struct PlaceSet : testing::Test {
  // Begins and fills output i but gives it no name yet; PlaceOutputFiles does that for the whole
  // set.
  void Begin(int i, const std::string& name, const std::string& bytes) {
    ASSERT_EQ(BeginOutputFile(*files[i], dir.File(name).c_str()), 0);
    WriteBytes(files[i]->channel, bytes.data(), bytes.size());
  }
  ScratchDir dir;
  std::unique_ptr<OutputFile> files[3] = {std::make_unique<OutputFile>(), std::make_unique<OutputFile>(),
                                          std::make_unique<OutputFile>()};
  // The set holds plain pointers, while files owns the objects. It must be declared after files,
  // because members are initialised in order of declaration.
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
  // The folder comes last in the set, so "a" and "b" can be placed before the failure and have to
  // be undone in two ways: "a" gets its earlier file back, "b" disappears.
  ASSERT_EQ(mkdir(dir.File("c").c_str(), 0755), 0);
  Begin(0, "a", "new a");
  Begin(1, "b", "new b");
  Begin(2, "c", "new c");
  int failed = -1;
  EXPECT_EQ(PlaceOutputFiles(set, 3, failed), EISDIR);
  // The index tells the caller which output failed, here the third.
  EXPECT_EQ(failed, 2);
  // "b" is missing because nothing stood there before, and no temporary or set-aside names are
  // left.
  EXPECT_EQ(ListDir(dir.path), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(ReadFileBytes(dir.File("a")), "earlier a");
  // An empty folder shows that the new file was not moved into "c" in place of replacing it.
  EXPECT_EQ(ListDir(dir.File("c")), std::vector<std::string>{});
}

namespace {

enum class Entry { kNothing, kFile, kLink, kDanglingLink, kFifo };

// Makes an entry of that kind at dir/name; a link leads to "bulk", a file
// beside the targets.
void MakeEntry(const ScratchDir& dir, const std::string& name, Entry entry) {
  const std::string path = dir.File(name);
  switch (entry) {
    case Entry::kNothing:
      break;
    case Entry::kFile:
      WriteFileBytes(path, "earlier " + name);
      break;
    case Entry::kLink:
      WriteFileBytes(dir.File("bulk"), "bulk data");
      ASSERT_EQ(symlink("bulk", path.c_str()), 0);
      break;
    case Entry::kDanglingLink:
      ASSERT_EQ(symlink("nowhere", path.c_str()), 0);
      break;
    case Entry::kFifo:
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
      break;
  }
}

struct EntryCase {
  const char* label;
  Entry first;
  Entry second;
};

// Every kind of entry at the first two targets; nothing at the third.
const EntryCase kEntryCases[] = {
    {"a link and a FIFO", Entry::kLink, Entry::kFifo},
    {"a FIFO and a link", Entry::kFifo, Entry::kLink},
    {"a dangling link and a file", Entry::kDanglingLink, Entry::kFile},
    {"a file and nothing", Entry::kFile, Entry::kNothing},
    {"nothing and a link", Entry::kNothing, Entry::kLink},
};

}  // namespace

// A failed placing leaves every earlier entry itself: a link the same link
// to the same target, a FIFO the same FIFO, a file the same file, and what
// a link leads to unread and unwritten. Here the third target is a folder.
TEST_F(PlaceSet, AFailureLeavesEveryKindOfEarlierEntryAsItWas) {
  for (const EntryCase& entries : kEntryCases) {
    ScratchDir here;
    MakeEntry(here, "a", entries.first);
    MakeEntry(here, "b", entries.second);
    ASSERT_EQ(mkdir(here.File("c").c_str(), 0755), 0);
    const std::vector<std::string> names = ListDir(here.path);
    std::vector<std::string> before;
    for (const std::string& name : names) before.push_back(DescribeEntry(here.File(name)));
    for (int i = 0; i < 3; ++i) {
      const std::string name(1, static_cast<char>('a' + i));
      ASSERT_EQ(BeginOutputFile(*files[i], here.File(name).c_str()), 0);
      WriteBytes(files[i]->channel, "new", 3);
    }
    int failed = -1;
    EXPECT_EQ(PlaceOutputFiles(set, 3, failed), EISDIR) << entries.label;
    EXPECT_EQ(failed, 2) << entries.label;
    ASSERT_EQ(ListDir(here.path), names) << entries.label;
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(DescribeEntry(here.File(names[i])), before[i]) << entries.label << ": " << names[i];
    }
  }
}

// A complete set replaces an entry of any kind with the new file; a link's
// target is left as it was, and nothing else is left once the replaced
// entries are removed.
TEST_F(PlaceSet, ASuccessReplacesEveryKindOfEntryWithTheNewFile) {
  for (const EntryCase& entries : kEntryCases) {
    ScratchDir here;
    MakeEntry(here, "a", entries.first);
    MakeEntry(here, "b", entries.second);
    std::vector<std::string> expected = {"a", "b", "c"};
    if (FileExists(here.File("bulk"))) expected = {"a", "b", "bulk", "c"};
    for (int i = 0; i < 3; ++i) {
      const std::string name(1, static_cast<char>('a' + i));
      ASSERT_EQ(BeginOutputFile(*files[i], here.File(name).c_str()), 0);
      const std::string bytes = "new " + name;
      WriteBytes(files[i]->channel, bytes.data(), bytes.size());
    }
    int failed = -1;
    ASSERT_EQ(PlaceOutputFiles(set, 3, failed), 0) << entries.label;
    for (OutputFile* file : set) EXPECT_EQ(RemoveReplacedFile(*file), 0);
    EXPECT_EQ(ListDir(here.path), expected) << entries.label;
    for (const char* name : {"a", "b", "c"}) {
      EXPECT_EQ(DescribeEntry(here.File(name)).rfind("file \"new " + std::string(name) + "\"", 0), 0u)
          << entries.label << ": " << DescribeEntry(here.File(name));
    }
    if (FileExists(here.File("bulk"))) {
      EXPECT_EQ(ReadFileBytes(here.File("bulk")), "bulk data");
    }
  }
}

namespace {

// The number of a process that has ended.
unsigned long EndedProcess() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return static_cast<unsigned long>(child);
}

std::string TemporaryName(const std::string& target, const char* marker, unsigned long pid, const std::string& tag,
                          const char* attempt) {
  return target + marker + std::to_string(pid) + "-" + tag + "." + attempt;
}

}  // namespace

// A placing first tidies up after runs of this host that died: their new
// files go, an earlier entry they kept aside returns to its name where
// that is free (else goes), and every other name stays: those of live
// processes, of another host, and any that is not exactly one of the
// temporary names.
TEST_F(PlaceSet, TidiesUpOnlyWhatDeadRunsOfThisHostLeft) {
  const unsigned long dead = EndedProcess();
  const unsigned long live = static_cast<unsigned long>(getppid());
  const std::string tag = HostTag();
  ASSERT_EQ(tag.size(), 8u);
  std::string otherTag = tag;
  otherTag[0] = otherTag[0] == '0' ? '1' : '0';
  const std::string upperTag = tag == "00000000" ? "0000000A" : std::string("F") + tag.substr(1);

  const std::vector<std::string> removed = {
      TemporaryName("fft.dat", ".tmp", dead, tag, "0"),
      TemporaryName("a", ".tmp", dead, tag, "17"),
      TemporaryName("kept", ".old", dead, tag, "4"),  // "kept" stands: this goes
  };
  const std::string restored = TemporaryName("gone", ".old", dead, tag, "5");
  const std::vector<std::string> staying = {
      TemporaryName("out.txt", ".tmp", live, tag, "1"),
      TemporaryName("held", ".old", live, tag, "2"),
      TemporaryName("out.txt", ".tmp", dead, otherTag, "1"),
      "out.txt.tmp" + std::to_string(dead) + ".1",  // no host: an older naming
      TemporaryName("out.txt", ".tmp", dead, tag, "01"),
      TemporaryName("out.txt", ".tmp0", dead, tag, "1"),
      TemporaryName("", ".tmp", dead, tag, "1"),
      TemporaryName("out.txt", ".bak", dead, tag, "1"),
      TemporaryName("out.txt", ".tmp", dead, upperTag, "1"),
      TemporaryName("out.txt", ".tmp", dead, tag, "1") + ".txt",
      TemporaryName("out.txt", ".tmp", dead, tag, "1x"),
      "out.txt.tmp-" + tag + ".1",
  };
  for (const std::string& name : removed) WriteFileBytes(dir.File(name), "left");
  for (const std::string& name : staying) WriteFileBytes(dir.File(name), "staying");
  WriteFileBytes(dir.File(restored), "earlier gone");
  WriteFileBytes(dir.File("kept"), "kept");
  ASSERT_EQ(symlink("bulk", dir.File(TemporaryName("link", ".old", dead, tag, "6")).c_str()), 0);

  Begin(0, "a", "new a");
  int failed = -1;
  ASSERT_EQ(PlaceOutputFiles(set, 1, failed), 0);
  ASSERT_EQ(RemoveReplacedFile(*set[0]), 0);
  std::vector<std::string> expected = staying;
  expected.insert(expected.end(), {"a", "gone", "kept", "link"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListDir(dir.path), expected);
  EXPECT_EQ(ReadFileBytes(dir.File("gone")), "earlier gone");
  EXPECT_EQ(ReadFileBytes(dir.File("kept")), "kept");
  EXPECT_EQ(DescribeEntry(dir.File("link")).rfind("link to bulk", 0), 0u);
}

// Another holder of the folder's lock (a run placing its outputs) keeps
// the placing waiting until it lets go.
TEST_F(PlaceSet, WaitsWhileAnotherProcessHoldsTheFolder) {
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(toChild[1]);
    const int folder = open(dir.path.c_str(), O_RDONLY | O_DIRECTORY);
    char byte = flock(folder, LOCK_EX) == 0 ? 'y' : 'n';
    if (write(fromChild[1], &byte, 1) != 1 || read(toChild[0], &byte, 1) < 0) _exit(1);
    _exit(0);  // the lock goes with the process
  }
  char locked = 0;
  ASSERT_EQ(read(fromChild[0], &locked, 1), 1);
  ASSERT_EQ(locked, 'y');
  WriteFileBytes(dir.File("a"), "earlier a");
  Begin(0, "a", "new a");
  int result = -1;
  std::thread placing([&] {
    int failed = -1;
    result = PlaceOutputFiles(set, 1, failed);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ReadFileBytes(dir.File("a")), "earlier a");
  close(toChild[1]);
  placing.join();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFileBytes(dir.File("a")), "new a");
  EXPECT_EQ(RemoveReplacedFile(*set[0]), 0);
  close(toChild[0]);
  close(fromChild[0]);
  close(fromChild[1]);
}

// Runs whose outputs share two folders take their locks in one order, so
// that neither holds one while it waits for the other. Here the set lists
// the folders the other way round from a run that holds the first and
// then asks for the second: the placing holds neither while it waits.
TEST_F(PlaceSet, TakesTheLocksOfSeveralFoldersInOneOrder) {
  ASSERT_EQ(mkdir(dir.File("p").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(dir.File("q").c_str(), 0755), 0);
  struct stat p;
  struct stat q;
  ASSERT_EQ(stat(dir.File("p").c_str(), &p), 0);
  ASSERT_EQ(stat(dir.File("q").c_str(), &q), 0);
  const bool pFirst = p.st_dev != q.st_dev ? p.st_dev < q.st_dev : p.st_ino < q.st_ino;
  const std::string first = pFirst ? "p" : "q";
  const std::string second = pFirst ? "q" : "p";
  int toChild[2];
  int fromChild[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(fromChild), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(toChild[1]);
    const int held = open(dir.File(first).c_str(), O_RDONLY | O_DIRECTORY);
    char byte = flock(held, LOCK_EX) == 0 ? 'y' : 'n';
    if (write(fromChild[1], &byte, 1) != 1 || read(toChild[0], &byte, 1) != 1) _exit(1);
    // The placing has begun meanwhile: the other folder is free.
    const int asked = open(dir.File(second).c_str(), O_RDONLY | O_DIRECTORY);
    byte = flock(asked, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    if (write(fromChild[1], &byte, 1) != 1) _exit(1);
    _exit(0);
  }
  char locked = 0;
  ASSERT_EQ(read(fromChild[0], &locked, 1), 1);
  ASSERT_EQ(locked, 'y');
  Begin(0, second + "/a", "new a");
  Begin(1, first + "/b", "new b");
  int result = -1;
  std::thread placing([&] {
    int failed = -1;
    result = PlaceOutputFiles(set, 2, failed);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  char go = 'g';
  ASSERT_EQ(write(toChild[1], &go, 1), 1);
  char secondLocked = 0;
  EXPECT_EQ(read(fromChild[0], &secondLocked, 1), 1);
  EXPECT_EQ(secondLocked, 'y');
  placing.join();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadFileBytes(dir.File(second + "/a")), "new a");
  EXPECT_EQ(ReadFileBytes(dir.File(first + "/b")), "new b");
  for (int i = 0; i < 2; ++i) EXPECT_EQ(RemoveReplacedFile(*set[i]), 0);
  close(toChild[0]);
  close(toChild[1]);
  close(fromChild[0]);
  close(fromChild[1]);
}
