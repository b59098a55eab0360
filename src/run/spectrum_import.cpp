#include "run/spectrum_import.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kSampleBytes = 8 * static_cast<size_t>(kTransformSize);

// The four bytes of a binary32 value, least significant first.
inline void StoreLittleEndian(float value, unsigned char* out) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  out[0] = static_cast<unsigned char>(bits);
  out[1] = static_cast<unsigned char>(bits >> 8);
  out[2] = static_cast<unsigned char>(bits >> 16);
  out[3] = static_cast<unsigned char>(bits >> 24);
}

#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline float LoadLittleEndian(const unsigned char* in) {
  uint32_t bits = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
#endif

}  // namespace

ObservationHeader ReadObservationHeader(TextInputFile& text) {
  ObservationHeader header;
  header.date = ReadInt32Field(text);
  header.time = ReadInt32Field(text);
  header.spare1 = ReadSingleField(text);
  header.spare2 = ReadSingleField(text);
  return header;
}

int ImportSpectrumPairs(TextInputFile& text, OutputChannel& sampleFile) {
  while (!AtEndOfFile(text)) {
    unsigned char record[8];
    StoreLittleEndian(ReadSingleField(text), record);
    StoreLittleEndian(ReadSingleField(text), record + 4);
    PrintText(sampleFile, record, sizeof record, false);
  }
  return text.error;
}

int LoadSampleFile(int fd, ComplexBuffer& buffer) {
  struct stat info;
  if (fstat(fd, &info) != 0) return errno;
  size_t expected = static_cast<size_t>(info.st_size) < kSampleBytes
                        ? static_cast<size_t>(info.st_size) : kSampleBytes;

  // One block read of the bytes the file has, straight into the buffer.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(buffer.element);
  size_t delivered = 0;
  while (delivered < expected) {
    ssize_t got = pread(fd, bytes + delivered, expected - delivered, static_cast<off_t>(delivered));
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) break;
    delivered += static_cast<size_t>(got);
  }
  // The file was written by this run: fewer bytes than it holds means the
  // data cannot be trusted.
  if (delivered != expected) return EIO;

  // Complete groups keep their value; a partial last group and everything
  // after the data become +0.
  size_t complete = delivered / 4;
  std::memset(bytes + complete * 4, 0, kSampleBytes - complete * 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (size_t i = 0; i < complete; ++i) buffer.element[i] = LoadLittleEndian(bytes + 4 * i);
#endif
  return 0;
}
