// Small helpers shared by the test programs: scratch folders, whole-file
// reads and writes, and running the converter as a child process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes out of scope.
struct ScratchDir {
  ScratchDir();
  // The same under `base`, when it is a folder that can be written to:
  // "/dev/shm" keeps many small files in memory.
  explicit ScratchDir(const char* base);
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  std::string path;
  std::string File(const std::string& name) const { return path + "/" + name; }
};

// The test programs take every usable core to be idle (AssumeIdleCores), so
// that the threaded paths run however busy the machine is. A test that
// assumes otherwise restores this when it is done.
void AssumeEveryCoreIdle();

std::string ReadFileBytes(const std::string& path);
bool FileExists(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// A JSON block README.md shows indented by 6 blanks: from the line "{" that
// opening (beginning with that line, its LF before it) finds, to the next
// line "}", each line without its indent; "" when README.md shows none.
std::string ReadmeJsonBlock(const std::string& opening);
// Names in a folder, "." and ".." left out, sorted.
std::vector<std::string> ListDir(const std::string& path);

struct ProcessResult {
  int exitStatus = -1;  // exit code, or 128 + signal number
  std::string out;      // everything written to standard output
  std::string err;      // everything written to standard error
};

// What stands at `path`, as much as a placing must keep: the kind of entry
// (nothing, file, link, FIFO, folder), which entry it is (its inode), and a
// link's target or a file's bytes.
std::string DescribeEntry(const std::string& path);

// Runs the converter built with the tests in folder cwd with the given
// arguments. stdoutPath, when not empty, receives standard output instead
// of the pipe (e.g. "/dev/full").
ProcessResult RunConverter(const std::string& cwd, const std::vector<std::string>& args,
                           const std::string& stdoutPath = "");

// Runs any command through /bin/sh in folder cwd.
ProcessResult RunShell(const std::string& cwd, const std::string& command);

// The path of the converter under test.
std::string ConverterPath();

// What tests/output/sigmf_meta_check.py finds wrong with the meta file at
// metaPath ("" when nothing): the SigMF 1.2 rules for every field, the rate
// exactly the binary32 value of rateBits, the capture's datetime (nullptr:
// none), and a description naming textFileName (UTF-8); `more` holds
// further expectations as the checker's "key=value" lines, each ending in
// LF (datatype, scale, frequency). Needs /usr/bin/python3 (HavePython3).
std::string SigmfMetaComplaints(const std::string& metaPath, uint32_t rateBits, const char* datetime,
                                const std::string& textFileName, const std::string& more = "");
bool HavePython3();

// True where a file without a name can be made in `folder` and named later
// (Linux O_TMPFILE, with /proc), as the outputs then are until placed;
// false where the file system refuses it, and under refuse_unnamed_files.
bool FolderTakesUnnamedFiles(const std::string& folder);

// The outputs process `pid` is writing in `folder` that have no name of
// their own yet: its open files there without a name (as /proc paths that
// open them) and the folder's temporary files "*.tmp*" (as paths in it).
std::vector<std::string> PendingOutputs(int pid, const std::string& folder);

// Bit patterns spread over every class of binary32: a simple mixing of the
// index, so signs, exponents (zero and all-ones too) and payloads all vary.
uint32_t Binary32PatternAt(size_t index);

// A 16-bit PCM WAVE file with an "auxi" chunk read as SDR tools read one,
// from the chunk layout (the SYSTEMTIME start and stop, then 32-bit fields:
// centre frequency, AD frequency, IF frequency, bandwidth, IQ offset, four
// unused, then 96 bytes of a next file's name), not from the writer.
struct SystemTimeFields {
  uint16_t year, month, weekday, day, hour, minute, second, millisecond;
  bool operator==(const SystemTimeFields&) const = default;
};
struct Iq16WaveFile {
  uint16_t format = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
  uint32_t sampleRate = 0, byteRate = 0;
  std::vector<std::string> chunkIds;  // in file order
  SystemTimeFields start{}, stop{};
  uint32_t centreFrequency = 0, adFrequency = 0, ifFrequency = 0, bandwidth = 0, iqOffset = 0;
  uint32_t unused[4] = {};
  std::string nextFileName;  // the 96 bytes
  size_t dataOffset = 0;     // of the samples
  std::vector<int16_t> samples;
};
// "" when bytes is such a file (every chunk within it, the RIFF size the
// file's length less 8, the auxi chunk 164 bytes), else what is wrong.
std::string ReadIq16WaveFile(const std::string& bytes, Iq16WaveFile& file);
