// The placing of a run's three outputs under their names, each replacing an
// earlier file of its size: the only time in which a run that writes files
// without a name has temporary names in the folder. In S2I_BENCH_FOLDER
// (default /tmp), so that each file system can be measured.
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "system/output_file_internal.h"

namespace {

// A folder of its own, removed with the outputs put in it.
struct PlacingFolder {
  PlacingFolder() {
    const char* base = getenv("S2I_BENCH_FOLDER");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/s2i-place-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) path = name.data();
  }
  ~PlacingFolder() {
    if (path.empty()) return;
    for (const char* name : kNames) unlink((path + "/" + name).c_str());
    rmdir(path.c_str());
  }
  static constexpr const char* kNames[3] = {"fft.dat", "20150816.wav", "out.txt"};
  std::string path;
};

// The run's output sizes: 1 MiB, 2 MiB and about 5 MB.
constexpr size_t kSizes[3] = {size_t{1} << 20, (size_t{2} << 20) + 132, 4985026};

// Writes and completes the three outputs, unmeasured.
bool PrepareOutputs(const PlacingFolder& folder, OutputFile* const* files, const std::vector<char>& bytes) {
  for (int i = 0; i < 3; ++i) {
    const std::string target = folder.path + "/" + PlacingFolder::kNames[i];
    if (BeginOutputFile(*files[i], target.c_str()) != 0) return false;
    WriteBytes(files[i]->channel, bytes.data(), kSizes[i]);
    if (CompleteOutputFile(*files[i]) != 0) return false;
  }
  return true;
}

void BM_PlaceOutputs(benchmark::State& state) {
  PlacingFolder folder;
  std::unique_ptr<OutputFile> owned[3] = {std::make_unique<OutputFile>(), std::make_unique<OutputFile>(),
                                          std::make_unique<OutputFile>()};
  OutputFile* const files[3] = {owned[0].get(), owned[1].get(), owned[2].get()};
  const std::vector<char> bytes(kSizes[2], 'x');
  // The earlier files.
  if (folder.path.empty() || !PrepareOutputs(folder, files, bytes)) {
    state.SkipWithError("cannot write in the folder");
    return;
  }
  for (OutputFile* file : files) (void)CommitOutputFile(*file);
  for (auto _ : state) {
    state.PauseTiming();
    if (!PrepareOutputs(folder, files, bytes)) {
      state.SkipWithError("cannot write in the folder");
      return;
    }
    state.ResumeTiming();
    int failed = -1;
    if (PlaceOutputFiles(files, 3, failed) != 0) {
      state.SkipWithError("placing failed");
      return;
    }
    state.PauseTiming();
    for (OutputFile* file : files) (void)RemoveReplacedFile(*file);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PlaceOutputs)->Unit(benchmark::kMicrosecond);

}  // namespace
