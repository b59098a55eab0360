/*
 * Gives test programs their scratch folders, file and folder inspection, child process runs and an
 * independent reader of 16-bit WAVE files. The converter and shell runs both go through one
 * fork-and-exec routine that collects standard output, standard error and an exit status. Most
 * checks here report in strings, where "" means that nothing is wrong, so a test can print the
 * complaint itself. Linking this code in also changes how many cores are taken as idle, before any
 * test asks for it.
 */
#include "support/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "system/os.h"
#include "system/os_internal.h"

void AssumeEveryCoreIdle() { AssumeIdleCores(static_cast<int>(UsableCores())); }

namespace {
// The comma operator makes the call and then yields true, so the assumption is set during static
// initialisation; the constant's value itself is not read.
const bool gEveryCoreIdle = (AssumeEveryCoreIdle(), true);
}  // namespace

ScratchDir::ScratchDir() : ScratchDir(nullptr) {}

ScratchDir::ScratchDir(const char* base) {
  // The null test comes first because access needs a real path. A folder must be both writable and
  // searchable for entries to be made in it; otherwise TMPDIR is tried, and /tmp when that is
  // unset or empty.
  if (base == nullptr || access(base, W_OK | X_OK) != 0) base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/s2i-test-XXXXXX";
  // mkdtemp overwrites the six X characters in place, so it needs a writable buffer ending in NUL,
  // and the final name is read back from that buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = buffer.data();
}

ScratchDir::~ScratchDir() {
  // Tests may leave folders without permissions, which rm could not empty, hence the chmod first.
  // The semicolon lets rm run even if chmod fails, and makes the status that of rm.
  std::string command = "chmod -R u+rwx '" + path + "' 2>/dev/null; rm -rf '" + path + "'";
  if (std::system(command.c_str()) != 0) {
    // Nothing more to do in a destructor; the folder is left behind.
  }
}

// A file that cannot be opened gives "", the same as an empty one; call FileExists where the
// difference matters.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string ReadmeJsonBlock(const std::string& opening) {
  const std::string readme = ReadFileBytes(std::string(SPECTRUM2IQ_SOURCE_DIR) + "/README.md");
  const size_t start = readme.find(opening);
  if (start == std::string::npos) return std::string();
  const size_t end = readme.find("\n      }\n", start);
  if (end == std::string::npos) return std::string();
  std::string shown;
  // start is the LF before "{", so the first line begins at start + 1. The closing line begins at
  // end + 1 and its LF is at end + 8, so it is still copied and the loop then stops. Each line
  // must carry the six-blank indent, as the unsigned count next - line - 6 depends on it.
  for (size_t line = start + 1; line < end + 8;) {
    const size_t next = readme.find('\n', line);
    shown += readme.substr(line + 6, next - line - 6) + "\n";
    line = next + 1;
  }
  return shown;
}

bool FileExists(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string DescribeEntry(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return "nothing";
  // The inode tells a replaced entry from the earlier one even when both hold equal bytes, as in:
  // file "earlier a" #57.
  const std::string inode = " #" + std::to_string(info.st_ino);
  if (S_ISDIR(info.st_mode)) return "folder" + inode;
  // This must be settled before the ReadFileBytes below, since opening a FIFO for reading blocks
  // until a writer appears.
  if (S_ISFIFO(info.st_mode)) return "fifo" + inode;
  if (S_ISLNK(info.st_mode)) {
    char target[256];
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    // readlink adds no NUL, so the string is built from the returned length; targets beyond 256
    // bytes are cut.
    return "link to " + std::string(target, length > 0 ? static_cast<size_t>(length) : 0) + inode;
  }
  return "file \"" + ReadFileBytes(path) + "\"" + inode;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir promises no order; sorting lets tests compare whole lists. A folder that cannot be
  // opened gives an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

ProcessResult Run(const std::string& cwd, const std::vector<std::string>& argv,
                  const std::string& stdoutPath) {
  int outPipe[2], errPipe[2];
  if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Failures of the child before exec end it with _exit, which skips the parent's copied exit
    // handlers and unflushed buffers: 126 for the folder or output file, 127 when the program
    // cannot be started.
    if (chdir(cwd.c_str()) != 0) _exit(126);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (stdoutPath.empty()) {
      dup2(outPipe[1], 1);
    } else {
      int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) _exit(126);
      dup2(out, 1);
    }
    dup2(errPipe[1], 2);
    close(outPipe[0]);
    close(errPipe[0]);
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  // The parent must drop its write ends, or the reads below would never see end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  ProcessResult result;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  char chunk[65536];
  // Both pipes are drained together: reading one to its end first could deadlock with a child
  // blocked on the other, full one. With a stdoutPath the first pipe carries nothing and
  // result.out stays empty.
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(chunk, static_cast<size_t>(got));
      } else {
        close(fds[i].fd);
        // poll ignores negative descriptors and sets their revents to 0, so a finished pipe is
        // skipped from here on.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by signal 9 gives 128 + 9 = 137.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

ProcessResult RunConverter(const std::string& cwd, const std::vector<std::string>& args,
                           const std::string& stdoutPath) {
  // A cross build runs the converter under the emulator that runs the tests.
  std::vector<std::string> argv;
  // The setting is split at blanks into leading arguments; with no words in it the converter
  // itself becomes argv[0]. execv searches no PATH, so the first word must be a path.
  std::istringstream emulator(SPECTRUM2IQ_EMULATOR);
  for (std::string word; emulator >> word;) argv.push_back(word);
  argv.push_back(ConverterPath());
  argv.insert(argv.end(), args.begin(), args.end());
  return Run(cwd, argv, stdoutPath);
}

ProcessResult RunShell(const std::string& cwd, const std::string& command) {
  return Run(cwd, {"/bin/sh", "-c", command}, "");
}

std::string ConverterPath() { return SPECTRUM2IQ_BINARY; }

bool HavePython3() { return access("/usr/bin/python3", X_OK) == 0; }

std::string SigmfMetaComplaints(const std::string& metaPath, uint32_t rateBits, const char* datetime,
                                const std::string& textFileName, const std::string& more) {
  static const char kDigits[] = "0123456789abcdef";
  std::string nameHex;
  // Hex keeps any byte of the name, even LF, from upsetting the line-based expectations file. The
  // unsigned type keeps byte >> 4 within 0 to 15; "a" (0x61) becomes "61".
  for (unsigned char byte : textFileName) {
    nameHex += kDigits[byte >> 4];
    nameHex += kDigits[byte & 15];
  }
  char bits[16];
  std::snprintf(bits, sizeof bits, "0x%08X", rateBits);
  ScratchDir scratch;
  WriteFileBytes(scratch.File("expected"), std::string("rate_bits=") + bits + "\ndatetime=" +
                                               (datetime ? datetime : "none") + "\ntext_file_hex=" + nameHex + "\n" + more);
  WriteFileBytes(scratch.File("meta"), ReadFileBytes(metaPath));
  const ProcessResult check = RunShell(scratch.path, "exec /usr/bin/python3 '" + std::string(SPECTRUM2IQ_SOURCE_DIR) +
                                                         "/tests/output/sigmf_meta_check.py' meta expected");
  return check.exitStatus == 0 ? "" : "status " + std::to_string(check.exitStatus) + ": " + check.out + check.err;
}

bool FolderTakesUnnamedFiles(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // Naming the file later goes through its /proc entry, so being able to create it is not enough.
  const bool nameable = access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) == 0;
  close(fd);
  return nameable;
#else
  (void)folder;
  return false;
#endif
}

std::vector<std::string> PendingOutputs(int pid, const std::string& folder) {
  std::vector<std::string> pending;
  // /proc shows resolved paths, so a folder reached through a link would match nothing without
  // realpath. The result is copied into prefix before it is freed.
  char* real = realpath(folder.c_str(), nullptr);
  const std::string prefix = std::string(real != nullptr ? real : folder.c_str()) + "/#";
  std::free(real);
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const std::string& fd : ListDir(fds)) {
    char target[4096];
    const ssize_t length = readlink((fds + "/" + fd).c_str(), target, sizeof target - 1);
    // A descriptor may close between listing and reading; for the calling process, the one ListDir
    // used is already gone.
    if (length <= 0) continue;
    const std::string link(target, static_cast<size_t>(length));
    // An unnamed file shows as "<folder>/#<inode> (deleted)".
    if (link.rfind(prefix, 0) == 0 && link.size() > 10 && link.compare(link.size() - 10, 10, " (deleted)") == 0) {
      pending.push_back(fds + "/" + fd);
    }
  }
  for (const std::string& name : ListDir(folder)) {
    if (name.find(".tmp") != std::string::npos) pending.push_back(folder + "/" + name);
  }
  return pending;
}

// Every step can be undone modulo 2^32 (both multipliers are odd), so different indexes below 2^32
// give different patterns, and the same index always gives the same one.
uint32_t Binary32PatternAt(size_t index) {
  uint32_t x = static_cast<uint32_t>(index) * 0x9E3779B9u + 0x7F4A7C15u;
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  return x;
}

namespace {

uint32_t LittleEndianAt(const std::string& bytes, size_t offset, int size) {
  uint32_t value = 0;
  // Starts at the highest byte: 0x34 0x12 gives 0x12, then 0x1234. The cast stops bytes from 0x80
  // up being sign-extended. The caller checks that the bytes exist, and size is at most 4.
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

}  // namespace

// Fields are filled as chunks are met, so after a complaint file may be partly set. Pass a fresh
// one, since chunkIds is appended to.
std::string ReadIq16WaveFile(const std::string& bytes, Iq16WaveFile& file) {
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return "not RIFF WAVE";
  }
  if (LittleEndianAt(bytes, 4, 4) != bytes.size() - 8) return "RIFF size is not the file's length less 8";
  bool haveFormat = false, haveData = false;
  for (size_t at = 12; at < bytes.size();) {
    if (bytes.size() - at < 8) return "a chunk head cut short at " + std::to_string(at);
    const std::string id = bytes.substr(at, 4);
    const uint32_t size = LittleEndianAt(bytes, at + 4, 4);
    const size_t body = at + 8;
    // Compared by subtraction, which cannot wrap because the head check above ensures body is at
    // most bytes.size().
    if (size > bytes.size() - body) return "chunk " + id + " runs past the end";
    file.chunkIds.push_back(id);
    if (id == "fmt ") {
      if (size < 16) return "fmt chunk of " + std::to_string(size) + " bytes";
      file.format = static_cast<uint16_t>(LittleEndianAt(bytes, body, 2));
      file.channels = static_cast<uint16_t>(LittleEndianAt(bytes, body + 2, 2));
      file.sampleRate = LittleEndianAt(bytes, body + 4, 4);
      file.byteRate = LittleEndianAt(bytes, body + 8, 4);
      file.blockAlign = static_cast<uint16_t>(LittleEndianAt(bytes, body + 12, 2));
      file.bitsPerSample = static_cast<uint16_t>(LittleEndianAt(bytes, body + 14, 2));
      haveFormat = true;
    } else if (id == "auxi") {
      // 16 two-byte fields (32), 9 four-byte words (36) and 96 name bytes make 164; hence the
      // words at body + 32 and the name at body + 68.
      if (size != 164) return "auxi chunk of " + std::to_string(size) + " bytes, not 164";
      uint16_t fields[16];
      for (int i = 0; i < 16; ++i) fields[i] = static_cast<uint16_t>(LittleEndianAt(bytes, body + 2 * i, 2));
      file.start = {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
      file.stop = {fields[8], fields[9], fields[10], fields[11], fields[12], fields[13], fields[14], fields[15]};
      uint32_t words[9];
      for (int i = 0; i < 9; ++i) words[i] = LittleEndianAt(bytes, body + 32 + 4 * i, 4);
      file.centreFrequency = words[0];
      file.adFrequency = words[1];
      file.ifFrequency = words[2];
      file.bandwidth = words[3];
      file.iqOffset = words[4];
      for (int i = 0; i < 4; ++i) file.unused[i] = words[5 + i];
      file.nextFileName = bytes.substr(body + 68, 96);
    } else if (id == "data") {
      if (!haveFormat || file.bitsPerSample != 16) return "data before a 16-bit fmt chunk";
      file.dataOffset = body;
      file.samples.resize(size / 2);
      for (size_t i = 0; i < file.samples.size(); ++i) {
        file.samples[i] = static_cast<int16_t>(LittleEndianAt(bytes, body + 2 * i, 2));
      }
      haveData = true;
    }
    // Chunks of odd length are followed by a pad byte that their size leaves out: a size of 5
    // moves on by 6. If the last pad is absent, at lands one past the end and the loop still
    // stops.
    at = body + size + (size & 1);
  }
  return haveData ? "" : "no data chunk";
}
