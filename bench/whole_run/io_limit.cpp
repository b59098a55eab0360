// The physical limit for the whole-run benchmark: the file work a
// conversion must do and nothing else, done the cheapest way the system
// offers, on one thread. It reads <base>.txt through one 64 KiB buffer,
// writes fft.dat (8 bytes per line after the first), reads it back through
// the descriptor it wrote, writes <base>.wav (132 + 2097152 bytes) and
// out.txt (DUMP_BYTES) from that same cache-warm buffer in 64 KiB writes,
// each output into a new file beside its name, then exchanges each name
// with its new file and removes the file it replaced. Linked statically.
//
//   io_limit BASE DUMP_BYTES
#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBuffer = 65536;
alignas(4096) unsigned char gBuffer[kBuffer];
alignas(4096) unsigned char gSamples[2097152];

bool WriteBytes(int fd, uint64_t size) {
  while (size > 0) {
    const size_t part = size < kBuffer ? static_cast<size_t>(size) : kBuffer;
    const ssize_t done = write(fd, gBuffer, part);
    if (done <= 0) return false;
    size -= static_cast<uint64_t>(done);
  }
  return true;
}

struct NewFile {
  char temp[256];
  const char* target;
  int fd;
};

bool Begin(NewFile& file, const char* target) {
  file.target = target;
  std::snprintf(file.temp, sizeof file.temp, "%s.tmp%ld", target, static_cast<long>(getpid()));
  file.fd = open(file.temp, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return file.fd >= 0;
}

// Exchanges the names where a file stood, so that the replaced file can be
// removed afterwards; renames where none did.
bool Place(NewFile& file, bool& replaced) {
  replaced = renameat2(AT_FDCWD, file.temp, AT_FDCWD, file.target, RENAME_EXCHANGE) == 0;
  return replaced || rename(file.temp, file.target) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: io_limit BASE DUMP_BYTES\n");
    return 2;
  }
  const uint64_t dumpBytes = std::strtoull(argv[2], nullptr, 10);
  char textName[256], recordingName[256];
  std::snprintf(textName, sizeof textName, "%s.txt", argv[1]);
  std::snprintf(recordingName, sizeof recordingName, "%s.wav", argv[1]);

  NewFile files[3];
  if (!Begin(files[0], "fft.dat")) return 1;

  // The text, counting line ends as the pairs' measure.
  const int in = open(textName, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 1;
  uint64_t lines = 0;
  for (;;) {
    const ssize_t got = read(in, gBuffer, kBuffer);
    if (got < 0) return 1;
    if (got == 0) break;
    for (const unsigned char* p = gBuffer; (p = static_cast<const unsigned char*>(
                                                std::memchr(p, '\n', static_cast<size_t>(gBuffer + got - p))));
         ++p) {
      ++lines;
    }
  }
  close(in);
  const uint64_t sampleBytes = 8 * (lines > 0 ? lines - 1 : 0);
  if (!WriteBytes(files[0].fd, sampleBytes)) return 1;
  const size_t want = sampleBytes < sizeof gSamples ? static_cast<size_t>(sampleBytes) : sizeof gSamples;
  if (pread(files[0].fd, gSamples, want, 0) != static_cast<ssize_t>(want)) return 1;

  if (!Begin(files[1], recordingName) || !WriteBytes(files[1].fd, 132 + 2097152)) return 1;
  if (!Begin(files[2], "out.txt") || !WriteBytes(files[2].fd, dumpBytes)) return 1;
  bool replaced[3];
  for (int i = 0; i < 3; ++i) {
    if (close(files[i].fd) != 0) return 1;
  }
  for (int i = 0; i < 3; ++i) {
    if (!Place(files[i], replaced[i])) return 1;
  }
  for (int i = 0; i < 3; ++i) {
    if (replaced[i] && unlink(files[i].temp) != 0) return 1;
  }
  return 0;
}
