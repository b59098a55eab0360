// Whole-run benchmark: converts a full-size observation repeatedly and
// reports median wall, user and system time and peak RSS, side by side with
// the I/O-only baseline (and, given one, the physical-limit program) run on
// the same input in the same session, every program in turn, round after
// round. The ratios are the figures that matter; absolute times drift.
//
//   whole_run [OPTIONS] CONVERTER BASELINE INPUT.txt [RUNS]
//     --limit PROGRAM   also the physical-limit program (io_limit)
//     --before PROGRAM  also another build of the converter (the state
//                       before a change), run as the converter is
//     --core N          also every program pinned to core N, interleaved
//                       with the runs on every core
//     --shared-folder   all programs in one folder
//     --batch N         also, each round, a batch of N conversions of every
//                       program, each in a folder of its own, --parallel P
//                       (default: the cores) at a time, as xargs -P runs
//                       them; wall time and CPU time per conversion
//   With --limit, --core and --batch the closing lines give each figure of
//   the converter against the physical limit in the same rounds: one run on
//   every core, one pinned to the core, the batch (wall and CPU), the CPU
//   of an all-core run over that of a pinned one, and the peak memory.
//   whole_run --single CONVERTER INPUT.txt    one run in INPUT's folder
//   whole_run --sigmf CONVERTER INPUT.txt [RUNS]
//                            runs without and with --sigmf, interleaved
//   whole_run --variants CONVERTER INPUT.txt RUNS "OPTIONS" "OPTIONS"...
//                            runs with each set of options (words split at
//                            blanks; "" for none), interleaved, each compared
//                            with the first
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Sample {
  double wallMs;
  double userMs;
  double systemMs;
  long peakKiB;
  double cpuMs() const { return userMs + systemMs; }
};

double Milliseconds(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; }

// Runs argv in folder dir with standard output sent to /dev/null, on core
// `core` alone when it is not negative.
Sample RunOnce(const std::string& dir, const std::vector<std::string>& argv, int core = -1) {
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t child = fork();
  if (child == 0) {
    if (core >= 0) {
      cpu_set_t only;
      CPU_ZERO(&only);
      CPU_SET(core, &only);
      if (sched_setaffinity(0, sizeof only, &only) != 0) _exit(126);
    }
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
  sample.userMs = Milliseconds(usage.ru_utime);
  sample.systemMs = Milliseconds(usage.ru_stime);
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

struct Program {
  const char* name;
  std::string path;
  std::string dir;
  std::vector<std::string> argv;
  std::vector<Sample> samples[2];  // [0] every core, [1] pinned
  std::vector<std::string> batchDirs;
  std::vector<Sample> batches;  // wall of the batch; user, system and peak per conversion
};

// Starts argv in dir with standard output sent to /dev/null; the child's id.
pid_t Start(const std::string& dir, const std::vector<std::string>& argv) {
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
  return child;
}

// One conversion in each of dirs, at most `parallel` at a time, the next
// started as soon as one ends.
Sample RunBatch(const std::vector<std::string>& dirs, const std::vector<std::string>& argv, int parallel) {
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  size_t started = 0;
  int running = 0;
  Sample total{0, 0, 0, 0};
  while (started < dirs.size() || running > 0) {
    if (running < parallel && started < dirs.size()) {
      if (Start(dirs[started++], argv) < 0) std::exit(1);
      ++running;
      continue;
    }
    int status = 0;
    rusage usage;
    if (wait4(-1, &status, 0, &usage) < 0) std::exit(1);
    --running;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "whole_run: %s failed in a batch\n", argv[0].c_str());
      std::exit(1);
    }
    total.userMs += Milliseconds(usage.ru_utime);
    total.systemMs += Milliseconds(usage.ru_stime);
    total.peakKiB = std::max(total.peakKiB, usage.ru_maxrss);
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  total.wallMs = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
  total.userMs /= static_cast<double>(dirs.size());
  total.systemMs /= static_cast<double>(dirs.size());
  return total;
}

template <typename Field>
double MedianOf(const std::vector<Sample>& samples, Field field) {
  std::vector<double> values;
  for (const Sample& s : samples) values.push_back(field(s));
  return Median(values);
}

// The median of the rounds' ratios a / b of one figure: neighbouring runs
// share the machine's state of the moment, so this drifts less than the
// ratio of the medians.
template <typename Field>
double PairRatio(const std::vector<Sample>& a, const std::vector<Sample>& b, Field field) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) ratios.push_back(field(a[i]) / field(b[i]));
  return Median(ratios);
}

double Wall(const Sample& s) { return s.wallMs; }
double Cpu(const Sample& s) { return s.cpuMs(); }

void Report(const std::vector<Program>& programs, int setting, const char* title) {
  std::printf("-- %s\n", title);
  for (const Program& program : programs) {
    const std::vector<Sample>& s = program.samples[setting];
    long peak = 0;
    for (const Sample& one : s) peak = std::max(peak, one.peakKiB);
    std::printf("%-12s wall %7.2f  user %7.2f  sys %7.2f  cpu %7.2f ms   peak rss %6ld KiB\n", program.name,
                MedianOf(s, Wall), MedianOf(s, [](const Sample& x) { return x.userMs; }),
                MedianOf(s, [](const Sample& x) { return x.systemMs; }), MedianOf(s, Cpu), peak);
  }
  const std::vector<Sample>& real = programs[0].samples[setting];
  std::printf("spectrum2iq / io-baseline: wall %.3f  cpu %.3f (medians of the rounds' ratios)\n",
              PairRatio(real, programs[1].samples[setting], Wall), PairRatio(real, programs[1].samples[setting], Cpu));
  for (size_t p = 2; p < programs.size(); ++p) {
    const std::vector<Sample>& other = programs[p].samples[setting];
    if (std::strcmp(programs[p].name, "before") == 0) {
      std::printf("before / io-baseline:      wall %.3f  cpu %.3f\n", PairRatio(other, programs[1].samples[setting], Wall),
                  PairRatio(other, programs[1].samples[setting], Cpu));
      std::printf("spectrum2iq / before:      wall %.3f  cpu %.3f\n", PairRatio(real, other, Wall), PairRatio(real, other, Cpu));
    } else {
      std::printf("spectrum2iq / %s:    wall %.3f  cpu %.3f\n", programs[p].name, PairRatio(real, other, Wall),
                  PairRatio(real, other, Cpu));
    }
  }
}

// The closing figures: each against the physical limit (programs[2]) in
// the same rounds.
void ReportAgainstLimit(const std::vector<Program>& programs, const Program& real, int core, int batch,
                        int parallel) {
  const Program& limit = programs[2];
  std::printf("-- %s against the physical limit (medians of the rounds' ratios)\n", real.name);
  std::printf("one run on every core / the limit:           wall %.2f\n",
              PairRatio(real.samples[0], limit.samples[0], Wall));
  if (core >= 0) {
    std::printf("pinned to core %d / the limit on core %d:      wall %.2f  cpu %.2f\n", core, core,
                PairRatio(real.samples[1], limit.samples[1], Wall), PairRatio(real.samples[1], limit.samples[1], Cpu));
  }
  if (batch > 0) {
    std::printf("a batch of %d, %d at a time / the limit's:   wall %.2f  cpu %.2f\n", batch, parallel,
                PairRatio(real.batches, limit.batches, Wall), PairRatio(real.batches, limit.batches, Cpu));
  }
  if (core >= 0) {
    std::printf("cpu of a run on every core / pinned:         %.2f (median of the rounds' ratios)\n",
                PairRatio(real.samples[0], real.samples[1], Cpu));
  }
  long peak = 0;
  for (int setting = 0; setting < 2; ++setting) {
    for (const Sample& one : real.samples[setting]) peak = std::max(peak, one.peakKiB);
  }
  for (const Sample& one : real.batches) peak = std::max(peak, one.peakKiB);
  std::printf("peak memory:                                 %.1f MiB\n", peak / 1024.0);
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
              sample.cpuMs(), sample.peakKiB);
  return 0;
}

// A folder under /tmp holding a copy of input as 20150816.txt; "" on failure.
std::string FolderWithInput(const std::string& input) {
  char pattern[] = "/tmp/s2i-whole-run-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return std::string();
  std::string command = "cp '" + input + "' '" + pattern + "/20150816.txt'";
  return std::system(command.c_str()) == 0 ? std::string(pattern) : std::string();
}

// Words split at blanks.
std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while ((at = text.find_first_not_of(' ', at)) != std::string::npos) {
    const size_t end = std::min(text.find(' ', at), text.size());
    words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// What options cost: the same conversion with each set of options, each in
// a folder of its own, interleaved (the order turned each round, so that no
// set always follows the same one); the medians, and for each set after the
// first the median of the pairwise differences from the first.
int CompareVariants(const std::string& converter, const std::string& input, int runs,
                    const std::vector<std::string>& variants) {
  const size_t count = variants.size();
  std::vector<std::string> dirs;
  std::vector<std::vector<std::string>> commands;
  for (const std::string& options : variants) {
    dirs.push_back(FolderWithInput(input));
    if (dirs.back().empty()) return 1;
    std::vector<std::string> command = {converter};
    for (const std::string& word : WordsOf(options)) command.push_back(word);
    command.push_back("20150816");
    commands.push_back(command);
    RunOnce(dirs.back(), command);  // warm-up, and the earlier outputs in place
  }
  std::vector<std::vector<double>> wall(count), cpu(count), differences(count);
  for (int i = 0; i < runs; ++i) {
    std::vector<Sample> round(count);
    for (size_t k = 0; k < count; ++k) {
      const size_t v = (k + static_cast<size_t>(i)) % count;
      round[v] = RunOnce(dirs[v], commands[v]);
    }
    for (size_t v = 0; v < count; ++v) {
      wall[v].push_back(round[v].wallMs);
      cpu[v].push_back(round[v].cpuMs());
      differences[v].push_back(round[v].wallMs - round[0].wallMs);
    }
  }
  std::printf("%d runs each, input %s\n", runs, input.c_str());
  for (size_t v = 0; v < count; ++v) {
    std::printf("%-45s median wall %8.2f ms  cpu %8.2f ms", variants[v].empty() ? "(no options)" : variants[v].c_str(),
                Median(wall[v]), Median(cpu[v]));
    if (v > 0) {
      std::printf("  pairwise wall difference %+.2f ms, cpu %+.2f ms", Median(differences[v]),
                  Median(cpu[v]) - Median(cpu[0]));
    }
    std::printf("\n");
  }
  int status = 0;
  for (const std::string& dir : dirs) {
    const std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) status = 1;
  }
  return status;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--single") return RunSingle(Absolute(argv[2]), Absolute(argv[3]));
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--sigmf") {
    return CompareVariants(Absolute(argv[2]), Absolute(argv[3]), argc == 5 ? std::atoi(argv[4]) : 41, {"", "--sigmf"});
  }
  if (argc >= 7 && std::string(argv[1]) == "--variants") {
    return CompareVariants(Absolute(argv[2]), Absolute(argv[3]), std::atoi(argv[4]),
                           std::vector<std::string>(argv + 5, argv + argc));
  }
  std::vector<std::string> positional;
  std::string limit;
  std::string before;
  int core = -1;
  bool shared = false;
  int batch = 0;
  int parallel = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--limit" && i + 1 < argc) {
      limit = Absolute(argv[++i]);
    } else if (word == "--before" && i + 1 < argc) {
      before = Absolute(argv[++i]);
    } else if (word == "--core" && i + 1 < argc) {
      core = std::atoi(argv[++i]);
    } else if (word == "--shared-folder") {
      shared = true;
    } else if (word == "--batch" && i + 1 < argc) {
      batch = std::atoi(argv[++i]);
    } else if (word == "--parallel" && i + 1 < argc) {
      parallel = std::atoi(argv[++i]);
    } else {
      positional.push_back(word);
    }
  }
  if (positional.size() < 3 || positional.size() > 4) {
    std::fprintf(stderr,
                 "usage: whole_run [--limit IO_LIMIT] [--before CONVERTER] [--core N] [--shared-folder] "
                 "[--batch N [--parallel P]] CONVERTER BASELINE INPUT.txt [RUNS]\n");
    return 2;
  }
  const std::string input = Absolute(positional[2]);
  const int runs = positional.size() > 3 ? std::atoi(positional[3].c_str()) : 21;

  std::vector<Program> programs;
  programs.push_back({"spectrum2iq", Absolute(positional[0]), {}, {}, {}, {}, {}});
  programs.push_back({"io-baseline", Absolute(positional[1]), {}, {}, {}, {}, {}});
  if (!limit.empty()) programs.push_back({"io-limit", limit, {}, {}, {}, {}, {}});
  if (!before.empty()) programs.push_back({"before", before, {}, {}, {}, {}, {}});

  // Each program works in a folder of its own, so that each replaces the
  // files of its own previous run, as when it is run on observation after
  // observation. In one shared folder each would free the other's files:
  // the others' are still being written out, and freeing them waits for it.
  // --shared-folder measures that arrangement.
  for (size_t p = 0; p < programs.size(); ++p) {
    if (shared && p > 0) {
      programs[p].dir = programs[0].dir;
      continue;
    }
    char pattern[] = "/tmp/s2i-whole-run-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    programs[p].dir = pattern;
    std::string command = "cp '" + input + "' '" + programs[p].dir + "/20150816.txt'";
    if (std::system(command.c_str()) != 0) return 1;
  }

  // One conversion first: it warms the page cache and gives the dump size.
  programs[0].argv = {programs[0].path, "20150816"};
  RunOnce(programs[0].dir, programs[0].argv);
  FILE* dump = std::fopen((programs[0].dir + "/out.txt").c_str(), "rb");
  std::fseek(dump, 0, SEEK_END);
  const std::string dumpBytes = std::to_string(std::ftell(dump));
  std::fclose(dump);
  for (size_t p = 1; p < programs.size(); ++p) {
    if (std::strcmp(programs[p].name, "before") == 0) {
      programs[p].argv = {programs[p].path, "20150816"};
    } else {
      programs[p].argv = {programs[p].path, "20150816", dumpBytes};
    }
    RunOnce(programs[p].dir, programs[p].argv);
  }

  // A batch's folders, each with the input linked in.
  for (Program& program : programs) {
    for (int b = 0; b < batch; ++b) {
      const std::string dir = program.dir + "/batch" + std::to_string(b);
      std::string command = "mkdir -p '" + dir + "' && ln -f '" + program.dir + "/20150816.txt' '" + dir + "/'";
      if (std::system(command.c_str()) != 0) return 1;
      program.batchDirs.push_back(dir);
    }
    if (batch > 0) RunBatch(program.batchDirs, program.argv, parallel);
  }

  // Interleaved, so drift on a shared machine hits every program and
  // setting alike; each round starts with the next program, as a run's
  // system time depends on whose freed memory it is given (on a virtual
  // machine that hands free memory back to its host, faulting it in again
  // can cost milliseconds).
  for (int i = 0; i < runs; ++i) {
    for (int setting = 0; setting < (core >= 0 ? 2 : 1); ++setting) {
      for (size_t k = 0; k < programs.size(); ++k) {
        Program& program = programs[(k + static_cast<size_t>(i)) % programs.size()];
        program.samples[setting].push_back(RunOnce(program.dir, program.argv, setting == 1 ? core : -1));
      }
    }
    for (size_t k = 0; k < programs.size() && batch > 0; ++k) {
      Program& program = programs[(k + static_cast<size_t>(i)) % programs.size()];
      program.batches.push_back(RunBatch(program.batchDirs, program.argv, parallel));
    }
  }
  std::printf("%d rounds, input %s, %s, load %s", runs, input.c_str(), shared ? "one folder" : "a folder each",
              [] {
                static char text[128] = "?\n";
                if (FILE* load = std::fopen("/proc/loadavg", "r")) {
                  if (!std::fgets(text, sizeof text, load)) std::strcpy(text, "?\n");
                  std::fclose(load);
                }
                return text;
              }());
  Report(programs, 0, "every core");
  if (core >= 0) {
    char title[64];
    std::snprintf(title, sizeof title, "core %d alone", core);
    Report(programs, 1, title);
    for (const Program& program : programs) {
      if (program.argv.size() != 2) continue;  // the converters only
      const std::vector<Sample>& all = program.samples[0];
      const std::vector<Sample>& one = program.samples[1];
      std::printf("%s every core / core %d alone: cpu %.3f, sys %+.2f ms (ratio and difference of medians)\n",
                  program.name, core, MedianOf(all, Cpu) / MedianOf(one, Cpu),
                  MedianOf(all, [](const Sample& x) { return x.systemMs; }) -
                      MedianOf(one, [](const Sample& x) { return x.systemMs; }));
    }
  }
  if (batch > 0) {
    std::printf("-- batches of %d conversions, %d at a time (cpu and peak per conversion)\n", batch, parallel);
    for (const Program& program : programs) {
      long peak = 0;
      for (const Sample& one : program.batches) peak = std::max(peak, one.peakKiB);
      std::printf("%-12s wall %7.2f  user %7.2f  sys %7.2f  cpu %7.2f ms   peak rss %6ld KiB\n", program.name,
                  MedianOf(program.batches, Wall), MedianOf(program.batches, [](const Sample& x) { return x.userMs; }),
                  MedianOf(program.batches, [](const Sample& x) { return x.systemMs; }),
                  MedianOf(program.batches, Cpu), peak);
    }
    std::printf("spectrum2iq / io-baseline: wall %.3f  cpu %.3f (medians of the rounds' ratios)\n",
                PairRatio(programs[0].batches, programs[1].batches, Wall),
                PairRatio(programs[0].batches, programs[1].batches, Cpu));
  }
  for (const Program& program : programs) {
    if (!limit.empty() && program.argv.size() == 2) ReportAgainstLimit(programs, program, core, batch, parallel);
  }
  std::string command = "rm -rf";
  for (size_t p = 0; p < programs.size(); ++p) {
    if (!shared || p == 0) command += " '" + programs[p].dir + "'";
  }
  return std::system(command.c_str()) == 0 ? 0 : 1;
}
