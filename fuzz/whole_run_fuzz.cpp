// Fuzzes a whole conversion: the input bytes are the text file. Every input
// must convert (exit status 0 in the run's outcome) and give outputs of the
// fixed sizes; the run itself must not crash or trip a sanitizer. Inputs of
// odd length convert with the SigMF pair as well, so that every header
// reaches the capture time and the meta file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/conversion.h"

namespace {

long FileSize(const char* name) {
  struct stat info;
  return stat(name, &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

// Once per process: a private scratch folder as the current folder, and
// standard output to /dev/null.
void EnterScratch() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  const char* base = std::getenv("TMPDIR");
  char pattern[4096];
  std::snprintf(pattern, sizeof pattern, "%s/s2i-fuzz-XXXXXX", base && *base ? base : "/tmp");
  if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) std::abort();
  int devnull = open("/dev/null", O_WRONLY);
  if (devnull < 0 || dup2(devnull, 1) < 0) std::abort();
  close(devnull);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  EnterScratch();
  int fd = open("fuzzcase.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size) || close(fd) != 0) std::abort();

  RunRequest request;
  std::memcpy(request.base.text, "fuzzcase", 9);
  request.options.sigmf = size % 2 == 1;
  RunOutcome outcome = RunConversion(request);
  if (outcome.error != 0) {
    std::fprintf(stderr, "run failed: %s: %s\n", outcome.file.c_str(), std::strerror(outcome.error));
    std::abort();
  }
  // The spectrum file holds whole 8-byte records; the recording is fixed-size.
  if (FileSize("fft.dat") % 8 != 0 || FileSize("fuzzcase.wav") != 2097284 || FileSize("out.txt") <= 0) {
    std::abort();
  }
  if (request.options.sigmf &&
      (FileSize("fuzzcase.sigmf-data") != 2097152 || FileSize("fuzzcase.sigmf-meta") <= 0)) {
    std::abort();
  }
  return 0;
}
