// Whole-run benchmark: converts a full-size observation repeatedly and
// reports median wall time, CPU time and peak RSS, side by side with the
// I/O-only baseline run on the same input in the same session. The ratio of
// the medians is the figure that matters; absolute times drift.
//
//   whole_run CONVERTER BASELINE INPUT.txt [RUNS [--shared-folder]]
//   whole_run --single CONVERTER INPUT.txt    one run in INPUT's folder
//   whole_run --sigmf CONVERTER INPUT.txt [RUNS]
//                            runs without and with --sigmf, interleaved
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Sample {
  double wallMs;
  double cpuMs;
  long peakKiB;
};

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

// Runs argv in folder dir with standard output sent to /dev/null.
Sample RunOnce(const std::string& dir, const std::vector<std::string>& argv) {
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (!freopen("/dev/null", "w", stdout)) _exit(126);
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage;
  wait4(child, &status, 0, &usage);
  clock_gettime(CLOCK_MONOTONIC, &end);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "whole_run: %s failed\n", argv[0].c_str());
    std::exit(1);
  }
  Sample sample;
  sample.wallMs = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
  sample.cpuMs = (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) * 1e3;
  sample.peakKiB = usage.ru_maxrss;
  return sample;
}

template <typename T>
T Median(std::vector<T> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string Absolute(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::string result = resolved;
  std::free(resolved);
  return result;
}

}  // namespace

// One conversion of INPUT where it lies, for inputs too large to copy.
int RunSingle(const std::string& converter, const std::string& input) {
  size_t slash = input.rfind('/');
  std::string dir = input.substr(0, slash);
  std::string base = input.substr(slash + 1);
  if (base.size() < 4 || base.compare(base.size() - 4, 4, ".txt") != 0) {
    std::fprintf(stderr, "whole_run: %s is not a .txt file\n", input.c_str());
    return 2;
  }
  Sample sample = RunOnce(dir, {converter, base.substr(0, base.size() - 4)});
  std::printf("spectrum2iq  wall %8.2f ms   cpu %8.2f ms   peak rss %6ld KiB\n", sample.wallMs,
              sample.cpuMs, sample.peakKiB);
  return 0;
}

// A folder under /tmp holding a copy of input as 20150816.txt; "" on failure.
std::string FolderWithInput(const std::string& input) {
  char pattern[] = "/tmp/s2i-whole-run-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return std::string();
  std::string command = "cp '" + input + "' '" + pattern + "/20150816.txt'";
  return std::system(command.c_str()) == 0 ? std::string(pattern) : std::string();
}

// What --sigmf costs: the same conversion without and with it, each in a
// folder of its own, interleaved; the medians, their difference and the
// median of the pairwise differences.
int CompareSigmf(const std::string& converter, const std::string& input, int runs) {
  const std::string plainDir = FolderWithInput(input), sigmfDir = FolderWithInput(input);
  if (plainDir.empty() || sigmfDir.empty()) return 1;
  RunOnce(plainDir, {converter, "20150816"});
  RunOnce(sigmfDir, {converter, "--sigmf", "20150816"});
  std::vector<double> plainWall, sigmfWall, plainCpu, sigmfCpu, differences;
  for (int i = 0; i < runs; ++i) {
    const Sample plain = RunOnce(plainDir, {converter, "20150816"});
    const Sample sigmf = RunOnce(sigmfDir, {converter, "--sigmf", "20150816"});
    plainWall.push_back(plain.wallMs);
    sigmfWall.push_back(sigmf.wallMs);
    plainCpu.push_back(plain.cpuMs);
    sigmfCpu.push_back(sigmf.cpuMs);
    differences.push_back(sigmf.wallMs - plain.wallMs);
  }
  std::printf("%d runs each, input %s\n", runs, input.c_str());
  std::printf("without --sigmf  median wall %8.2f ms   median cpu %8.2f ms\n", Median(plainWall), Median(plainCpu));
  std::printf("with --sigmf     median wall %8.2f ms   median cpu %8.2f ms\n", Median(sigmfWall), Median(sigmfCpu));
  std::printf("difference of the medians: %.2f ms wall, %.2f ms cpu; median of the pairwise differences: %.2f ms\n",
              Median(sigmfWall) - Median(plainWall), Median(sigmfCpu) - Median(plainCpu), Median(differences));
  std::string command = "rm -rf '" + plainDir + "' '" + sigmfDir + "'";
  return std::system(command.c_str()) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--single") return RunSingle(Absolute(argv[2]), Absolute(argv[3]));
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--sigmf") {
    return CompareSigmf(Absolute(argv[2]), Absolute(argv[3]), argc == 5 ? std::atoi(argv[4]) : 41);
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: whole_run CONVERTER BASELINE INPUT.txt [RUNS [--shared-folder]]\n");
    return 2;
  }
  std::string converter = Absolute(argv[1]);
  std::string baseline = Absolute(argv[2]);
  std::string input = Absolute(argv[3]);
  int runs = argc > 4 ? std::atoi(argv[4]) : 21;

  // Each program works in a folder of its own, so that each replaces the
  // files of its own previous run, as when it is run on observation after
  // observation. In one shared folder each would free the other's files:
  // the baseline's are still being written out (truncating a file and
  // writing it anew starts that at once), and freeing them waits for it.
  // --shared-folder measures that arrangement.
  const bool shared = argc > 5 && std::string(argv[5]) == "--shared-folder";
  std::string dirs[2];
  for (std::string& dir : dirs) {
    char pattern[] = "/tmp/s2i-whole-run-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    dir = pattern;
    std::string command = "cp '" + input + "' '" + dir + "/20150816.txt'";
    if (std::system(command.c_str()) != 0) return 1;
  }
  const std::string& realDir = dirs[0];
  const std::string& ioDir = shared ? dirs[0] : dirs[1];

  // One conversion first: it warms the page cache and gives the dump size.
  RunOnce(realDir, {converter, "20150816"});
  FILE* dump = std::fopen((realDir + "/out.txt").c_str(), "rb");
  std::fseek(dump, 0, SEEK_END);
  std::string dumpBytes = std::to_string(std::ftell(dump));
  std::fclose(dump);
  RunOnce(ioDir, {baseline, "20150816", dumpBytes});

  std::vector<Sample> real, io;
  for (int i = 0; i < runs; ++i) {
    // Interleaved, so drift on a shared machine hits both alike.
    real.push_back(RunOnce(realDir, {converter, "20150816"}));
    io.push_back(RunOnce(ioDir, {baseline, "20150816", dumpBytes}));
  }
  auto report = [](const char* name, const std::vector<Sample>& samples) {
    std::vector<double> wall, cpu;
    std::vector<long> peak;
    for (const Sample& s : samples) {
      wall.push_back(s.wallMs);
      cpu.push_back(s.cpuMs);
      peak.push_back(s.peakKiB);
    }
    std::printf("%-12s median wall %8.2f ms   median cpu %8.2f ms   peak rss %6ld KiB\n", name,
                Median(wall), Median(cpu), *std::max_element(peak.begin(), peak.end()));
    return Median(wall);
  };
  std::printf("%d runs each, input %s, %s\n", runs, input.c_str(),
              shared ? "one folder for both" : "a folder for each");
  double realWall = report("spectrum2iq", real);
  double ioWall = report("io-baseline", io);
  std::printf("ratio (spectrum2iq / io-baseline, median wall): %.3f\n", realWall / ioWall);
  // Each pair of neighbouring runs shares the machine's state of the moment,
  // so the median of the pairs' ratios drifts less than the ratio of medians.
  std::vector<double> pairRatios;
  for (size_t i = 0; i < real.size(); ++i) pairRatios.push_back(real[i].wallMs / io[i].wallMs);
  std::printf("median of the %zu runs' pairwise ratios: %.3f\n", pairRatios.size(), Median(pairRatios));
  std::string command = "rm -rf '" + dirs[0] + "' '" + dirs[1] + "'";
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
