#include "run/spectrum_import.h"

#include <cerrno>
#include <cstring>

#include <memory>
#include <new>

#include "common/ordered_chunks.h"
#include "run/import_chunks.h"
#include "system/input_file.h"
#include "textio/text_span.h"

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

// Writes values as consecutive little-endian binary32 groups. A stream of
// fields is a stream of such groups: pairs are just groups two at a time.
void WriteValues(OutputChannel& out, const float* values, size_t count) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  PrintText(out, values, count * sizeof(float), false);
#else
  for (size_t i = 0; i < count; ++i) {
    unsigned char bytes[4];
    StoreLittleEndian(values[i], bytes);
    PrintText(out, bytes, sizeof bytes, false);
  }
#endif
}

// Text per chunk. Few, large chunks keep the threads' hand-overs rare. A
// slot (see ImportSpectrumPairsInChunks) holds a chunk's values unless its
// fields average under four bytes; a printed pair takes some 30.
constexpr size_t kChunkBytes = size_t{256} << 10;
constexpr unsigned kMostWorkers = 4;

// Where the chunk that starts at `start` ends: just after the last line end
// in its second half, so every chunk starts where a field starts and nothing
// is handed back across the cut. The last chunk ends at `size`. Returns
// -1 when there is no line end to cut at.
int64_t NextCut(int fd, int64_t start, int64_t size, size_t chunkBytes, int& error) {
  if (size - start <= static_cast<int64_t>(chunkBytes)) return size;
  const int64_t from = start + static_cast<int64_t>(chunkBytes / 2);
  const int64_t to = start + static_cast<int64_t>(chunkBytes);
  // Lines are short in practice: the last 4 KiB of the window nearly always
  // hold a line end; look at the whole second half only when they do not.
  for (int64_t windowStart : {to - 4096 > from ? to - 4096 : from, from}) {
    unsigned char window[1024];  // small: the stack may be small
    int64_t at = windowStart;
    int64_t found = -1;
    while (at < to) {
      size_t want = static_cast<size_t>(to - at) < sizeof window ? static_cast<size_t>(to - at) : sizeof window;
      size_t got = 0;
      if (int failure = ReadInputAt(fd, window, want, at, got)) {
        error = failure;
        return -1;
      }
      if (got == 0) {  // within the size measured at opening
        error = kErrorInputChanged;
        return -1;
      }
      for (size_t i = got; i > 0; --i) {  // the last line end (memrchr is no standard call)
        if (window[i - 1] == '\n') {
          found = at + static_cast<int64_t>(i - 1);
          break;
        }
      }
      at += static_cast<int64_t>(got);
    }
    if (found >= 0) return found + 1;
    if (windowStart == from) break;
  }
  return -1;
}

// Just after the first line end at or after `start` (within the next 64 KiB),
// or `size` when there is none.
int64_t FirstCut(int fd, int64_t start, int64_t size, int& error) {
  unsigned char window[1024];  // small: the stack may be small
  for (int64_t at = start; at < size && at < start + 65536;) {
    size_t want = static_cast<size_t>(size - at) < sizeof window ? static_cast<size_t>(size - at) : sizeof window;
    size_t got = 0;
    if (int failure = ReadInputAt(fd, window, want, at, got)) {
      error = failure;
      return size;
    }
    if (got == 0) {  // within the size measured at opening
      error = kErrorInputChanged;
      return size;
    }
    const void* lineEnd = std::memchr(window, '\n', got);
    if (lineEnd != nullptr) return at + (static_cast<const unsigned char*>(lineEnd) - window) + 1;
    at += static_cast<int64_t>(got);
  }
  return size;
}

// Reads single fields until the reader is exhausted, writing each value.
// Returns the number of values.
size_t CopyValues(TextInputFile& reader, OutputChannel& out) {
  size_t count = 0;
  while (!AtEndOfFile(reader)) {
    float value = ReadSingleField(reader);
    WriteValues(out, &value, 1);
    ++count;
  }
  return count;
}

// Reads the rest of the text in order on the calling thread, after `values`
// values were written, with the final +0 of an odd count. Returns 0 or the
// errno of a read error.
int CopyRest(TextInputFile& text, OutputChannel& out, size_t values) {
  values += CopyValues(text, out);
  if (text.error != 0) return text.error;
  if (values % 2 != 0) {
    const float zero = 0.0f;
    WriteValues(out, &zero, 1);
  }
  return 0;
}

// What one chunk gave.
struct ChunkValues {
  size_t count = 0;
  bool overflowed = false;    // more values than its slot holds: read again in order
  bool stoppedEarly = false;  // a Ctrl-Z or the file's end came before the cut
  int error = 0;
};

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

int ImportInChunks(TextInputFile& text, OutputChannel& sampleFile, float* scratch, size_t scratchBytes,
                   size_t chunkBytes, unsigned workers) {
  if (text.fd < 0) return 0;
  size_t values = 0;  // written so far; an odd count gets a final +0

  // The fields up to the first line end at or after the header are read
  // with the file's own reader; from that cut on, the reader's state is that
  // of a fresh file, and each chunk can be read by a reader of its own.
  int error = 0;
  const int64_t cut = FirstCut(text.fd, text.position, text.size, error);
  if (error != 0) return error;
  // The file's data end at the cut for as long as this reads, so the very
  // end test of the pair-by-pair import decides where it stops: a character
  // handed back at the file's last byte is still read.
  const int64_t size = SetTextInputEnd(text, cut);
  values += CopyValues(text, sampleFile);
  SetTextInputEnd(text, size);
  if (text.error != 0) return text.error;
  bool ended = AtEndOfFile(text);

  // Plan the cuts: chunks of at most chunkBytes, each starting after a line
  // end, so each but the last holds more than half of it. Where the memory
  // for the plan or the readers cannot be had, the rest is read in order.
  const size_t mostCuts = static_cast<size_t>((text.size - cut) / static_cast<int64_t>(chunkBytes / 2)) + 2;
  std::unique_ptr<int64_t[]> cuts(new (std::nothrow) int64_t[mostCuts]);
  std::unique_ptr<TextInputFile[]> readers(new (std::nothrow) TextInputFile[workers + 1]);
  if (!cuts || !readers) return CopyRest(text, sampleFile, values);
  size_t cutCount = 1;
  cuts[0] = cut;
  while (!ended && cuts[cutCount - 1] < text.size && cutCount < mostCuts) {
    int64_t next = NextCut(text.fd, cuts[cutCount - 1], text.size, chunkBytes, error);
    if (error != 0) return error;
    if (next < 0) break;  // no line end to cut at: the rest is read in one piece
    cuts[cutCount++] = next;
  }

  unsigned slots = ImportSlots(workers);
  size_t slotFloats = scratchBytes / sizeof(float) / slots;
  // Slots too small to be of use: everything in order on this thread.
  if (slotFloats < 2) {
    workers = 0;
    slots = 1;
    slotFloats = scratchBytes / sizeof(float);
  }
  std::unique_ptr<ChunkValues[]> results(new (std::nothrow) ChunkValues[slots]);
  if (!results) return CopyRest(text, sampleFile, values);
  // One reader per worker and one for this thread (readers, above; this
  // thread's is the last, which also reads a chunk again when its slot
  // overflowed). Default-initialised: a reader's buffer is touched only as
  // it is read.
  TextInputFile& ownReader = readers[workers];

  const size_t chunks = ended ? 0 : cutCount - 1;
  bool stopped = !RunChunksInOrder(
      chunks, workers, slots,
      [&](size_t chunk, unsigned slot, unsigned worker) {
        TextInputFile& reader = readers[worker];
        OpenTextInputSpan(reader, text, cuts[chunk], cuts[chunk + 1]);
        float* out = scratch + slot * slotFloats;
        // Filled here and stored once: the slots' results share cache
        // lines, and a count stored after every value would bounce between
        // the workers (it made them several times slower).
        ChunkValues result;
        result.count = ReadSingleFields(reader, out, slotFloats);
        result.overflowed = result.count == slotFloats && !AtEndOfFile(reader);
        result.stoppedEarly = reader.position < cuts[chunk + 1];
        result.error = reader.error;
        CloseTextInput(reader);
        results[slot] = result;
      },
      [&](size_t chunk, unsigned slot) {
        const ChunkValues& result = results[slot];
        if (result.error != 0) {
          error = result.error;
          return false;
        }
        if (!result.overflowed) {
          WriteValues(sampleFile, scratch + slot * slotFloats, result.count);
          values += result.count;
          return !result.stoppedEarly;
        }
        // A chunk of unusually many fields: read it again, straight out.
        OpenTextInputSpan(ownReader, text, cuts[chunk], cuts[chunk + 1]);
        values += CopyValues(ownReader, sampleFile);
        error = ownReader.error;
        bool early = ownReader.position < cuts[chunk + 1];
        CloseTextInput(ownReader);
        return error == 0 && !early;
      });
  if (error != 0) return error;

  // The rest, when no line end was found to cut it at.
  if (!ended && !stopped && cuts[cutCount - 1] < text.size) {
    TextInputFile& reader = ownReader;
    OpenTextInputSpan(reader, text, cuts[cutCount - 1], text.size);
    values += CopyValues(reader, sampleFile);
    error = reader.error;
    CloseTextInput(reader);
    if (error != 0) return error;
  }
  if (values % 2 != 0) {
    const float zero = 0.0f;
    WriteValues(sampleFile, &zero, 1);
  }
  return 0;
}

int ImportSpectrumPairsInChunks(TextInputFile& text, OutputChannel& sampleFile) {
  // A stream is read in order, on this thread: the chunks need offsets.
  if (text.stream) return ImportSpectrumPairs(text, sampleFile);
  // Slots for a quarter as many values as a chunk has bytes: a field and its
  // separator take four bytes or more in all but contrived texts. The memory
  // is left untouched here: each worker's first touches of its slots are
  // small pages of its own, where one huge page for all would be faulted in
  // by every worker at once. With less memory, fewer workers; with none to
  // be had, the plain import.
  for (unsigned workers = SpareWorkers(kMostWorkers);; workers /= 2) {
    const size_t floats = ImportSlots(workers) * (kChunkBytes / 4);
    std::unique_ptr<float[]> slots(new (std::nothrow) float[floats]);
    if (slots) return ImportInChunks(text, sampleFile, slots.get(), floats * sizeof(float), kChunkBytes, workers);
    if (workers == 0) return ImportSpectrumPairs(text, sampleFile);
  }
}

int LoadSampleFile(int fd, ComplexBuffer& buffer) {
  int64_t size = 0;
  if (int error = InputSizeNow(fd, size)) return error;
  size_t expected = static_cast<size_t>(size) < kSampleBytes ? static_cast<size_t>(size) : kSampleBytes;

  // One block read of the bytes the file has, straight into the buffer.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(buffer.element);
  size_t delivered = 0;
  while (delivered < expected) {
    size_t got = 0;
    if (int error = ReadInputAt(fd, bytes + delivered, expected - delivered, static_cast<int64_t>(delivered), got)) {
      return error;
    }
    if (got == 0) break;
    delivered += got;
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
