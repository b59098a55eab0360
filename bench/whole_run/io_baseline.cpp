// The I/O-only baseline for the whole-run benchmark: does the file work of a
// conversion and nothing else. It reads <base>.txt whole, writes "fft.dat"
// with 8 bytes per line after the header line, writes <base>.wav of
// 132 + 2097152 bytes and "out.txt" of the given size with plain fwrite,
// and reads "fft.dat" back. No parsing, transform or formatting.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Writes `size` bytes taken from `source`, repeating it as often as needed.
bool WriteFile(const char* name, const std::vector<char>& source, size_t size) {
  std::FILE* out = std::fopen(name, "wb");
  if (out == nullptr) return false;
  size_t written = 0;
  while (written < size && !source.empty()) {
    size_t chunk = std::min(source.size(), size - written);
    if (std::fwrite(source.data(), 1, chunk, out) != chunk) break;
    written += chunk;
  }
  return std::fclose(out) == 0 && written == size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: io_baseline BASE DUMP_BYTES\n");
    return 2;
  }
  std::string base = argv[1];
  size_t dumpBytes = std::strtoull(argv[2], nullptr, 10);

  std::FILE* in = std::fopen((base + ".txt").c_str(), "rb");
  if (in == nullptr) return 1;
  std::fseek(in, 0, SEEK_END);
  long size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  std::vector<char> text(static_cast<size_t>(size));
  if (std::fread(text.data(), 1, static_cast<size_t>(size), in) != static_cast<size_t>(size)) return 1;
  std::fclose(in);

  size_t lines = 0;
  for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '\n', text.data() + size - p)));
       ++p) {
    ++lines;
  }
  size_t pairs = lines > 0 ? lines - 1 : 0;

  // The input's own bytes serve as content: the baseline measures moving them.
  if (!WriteFile("fft.dat", text, 8 * pairs)) return 1;
  if (!WriteFile((base + ".wav").c_str(), text, 132 + 2097152)) return 1;
  if (!WriteFile("out.txt", text, dumpBytes)) return 1;

  std::FILE* back = std::fopen("fft.dat", "rb");
  if (back == nullptr) return 1;
  std::vector<char> samples(2097152);
  size_t got = std::fread(samples.data(), 1, samples.size(), back);
  std::fclose(back);
  return got == std::min(samples.size(), 8 * pairs) ? 0 : 1;
}
