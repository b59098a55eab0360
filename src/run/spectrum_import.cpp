#include "run/spectrum_import.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "common/ordered_chunks.h"
#include "run/import_chunks.h"
#include "textio/text_span.h"

namespace {

constexpr size_t kSignalElements = 2 * static_cast<size_t>(kTransformSize);

// Gives values in order: their bytes (the host's binary32 bytes are the
// file's, least significant first: common/types.h) to the spectrum file,
// and as many as still fit to the signal. A stream of fields is a stream of values: pairs
// are just values two at a time.
void GiveValues(ImportTarget& target, const float* values, size_t count) {
  WriteBytes(*target.spectrumFile, values, count * sizeof(float));
  if (target.signal == nullptr || target.signalFilled >= kSignalElements) return;
  const size_t room = kSignalElements - target.signalFilled;
  const size_t taken = count < room ? count : room;
  std::memcpy(target.signal->element + target.signalFilled, values, taken * sizeof(float));
  target.signalFilled += taken;
}

// Text per chunk. Few, large chunks keep the threads' hand-overs rare. A
// slot (see ImportSpectrumPairsInChunks) holds a chunk's values unless its
// fields average under four bytes; a printed pair takes some 30. In the
// target's scratch, chunks are no larger than its slots, and no smaller
// than kSmallestScratchChunk, below which the import takes its own memory.
constexpr size_t kChunkBytes = size_t{256} << 10;
constexpr size_t kSmallestScratchChunk = size_t{64} << 10;

// Reads single fields until the reader is exhausted, giving each value.
// Returns the number of values.
size_t CopyValues(TextInputFile& reader, ImportTarget& target) {
  size_t count = 0;
  while (!AtEndOfFile(reader)) {
    float value = ReadSingleField(reader);
    GiveValues(target, &value, 1);
    ++count;
  }
  return count;
}

// Gives the final +0 of an odd count of values.
void CompleteLastPair(ImportTarget& target, size_t values) {
  if (values % 2 == 0) return;
  const float zero = 0.0f;
  GiveValues(target, &zero, 1);
}

// Reads the rest of the text in order on the calling thread, after `values`
// values were given, with the final +0 of an odd count. Returns 0 or the
// errno of a read error.
int CopyRest(TextInputFile& text, ImportTarget& target, size_t values) {
  values += CopyValues(text, target);
  if (int error = TextInputError(text)) return error;
  CompleteLastPair(target, values);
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

int ImportSpectrumPairs(TextInputFile& text, ImportTarget& target) {
  while (!AtEndOfFile(text)) {
    float pair[2];
    pair[0] = ReadSingleField(text);
    pair[1] = ReadSingleField(text);
    GiveValues(target, pair, 2);
  }
  return TextInputError(text);
}

int ImportInChunks(TextInputFile& text, ImportTarget& target, float* scratch, size_t scratchBytes,
                   size_t chunkBytes, unsigned workers, TextInputFile* readerRoom) {
  size_t values = 0;  // given so far; an odd count gets a final +0

  // The head, the fields up to the first line end at or after the header,
  // is read with the file's own reader; the spans after it are read by
  // readers of their own.
  TextSpans spans;
  if (int error = LimitTextToHead(text, spans)) return error;
  values += CopyValues(text, target);
  if (int error = CutRestIntoSpans(text, spans, chunkBytes)) return error;
  if (int error = TextInputError(text)) return error;
  // Where the memory for the plan or the readers cannot be had, the rest is
  // read in order.
  std::unique_ptr<TextInputFile[]> ownReaders;
  TextInputFile* readers = readerRoom;
  if (readers != nullptr) {
    for (unsigned r = 0; r <= workers; ++r) new (readers + r) TextInputFile;
  } else {
    ownReaders.reset(new (std::nothrow) TextInputFile[workers + 1]);
    readers = ownReaders.get();
  }
  if (spans.uncut || readers == nullptr) return CopyRest(text, target, values);

  unsigned slots = ImportSlots(workers);
  size_t slotFloats = scratchBytes / sizeof(float) / slots;
  // Slots too small to be of use: everything in order on this thread.
  if (slotFloats < 2) {
    workers = 0;
    slots = 1;
    slotFloats = scratchBytes / sizeof(float);
  }
  std::unique_ptr<ChunkValues[]> results(new (std::nothrow) ChunkValues[slots]);
  if (!results) return CopyRest(text, target, values);
  // One reader per worker and one for this thread (readers, above; this
  // thread's is the last, which also reads a chunk again when its slot
  // overflowed). Default-initialised: a reader's buffer is touched only as
  // it is read.
  TextInputFile& ownReader = readers[workers];

  int error = 0;
  bool stopped = !RunChunksInOrder(
      spans.count, workers, slots,
      [&](size_t chunk, unsigned slot, unsigned worker) {
        TextInputFile& reader = readers[worker];
        OpenTextSpan(reader, text, spans, chunk);
        float* out = scratch + slot * slotFloats;
        // Filled here and stored once: the slots' results share cache
        // lines, and a count stored after every value bounces between the
        // workers, which makes them several times slower.
        ChunkValues result;
        result.count = ReadSingleFields(reader, out, slotFloats);
        result.overflowed = result.count == slotFloats && !AtEndOfFile(reader);
        result.stoppedEarly = SpanEndedEarly(reader);
        result.error = TextInputError(reader);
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
          GiveValues(target, scratch + slot * slotFloats, result.count);
          values += result.count;
          return !result.stoppedEarly;
        }
        // A chunk of unusually many fields: read it again, straight out.
        OpenTextSpan(ownReader, text, spans, chunk);
        values += CopyValues(ownReader, target);
        error = TextInputError(ownReader);
        bool early = SpanEndedEarly(ownReader);
        CloseTextInput(ownReader);
        return error == 0 && !early;
      });
  if (error != 0) return error;

  // The rest, when no line end was found to cut it at.
  if (!stopped && spans.rest) {
    OpenTextSpan(ownReader, text, spans, spans.count);
    values += CopyValues(ownReader, target);
    error = TextInputError(ownReader);
    CloseTextInput(ownReader);
    if (error != 0) return error;
  }
  CompleteLastPair(target, values);
  return 0;
}

namespace {

// Readers placed in scratch are never destroyed.
static_assert(std::is_trivially_destructible_v<TextInputFile>);

// The readers and the slots in the target's scratch, chunks as large as a
// slot holds values of four bytes (at most kChunkBytes). False, with
// nothing done, when the scratch is too small for chunks of a useful size.
bool ImportInScratch(TextInputFile& text, ImportTarget& target, unsigned workers, int& error) {
  // Readers and slots start on cache lines of their own: each is written
  // by one thread.
  constexpr size_t kLine = 64;
  const size_t readerBytes = ((workers + 1) * sizeof(TextInputFile) + kLine - 1) / kLine * kLine;
  if (target.scratch.size < readerBytes) return false;
  const size_t slotBytes = (target.scratch.size - readerBytes) / ImportSlots(workers) / kLine * kLine;
  if (slotBytes < kSmallestScratchChunk) return false;
  const size_t chunkBytes = slotBytes < kChunkBytes ? slotBytes : kChunkBytes;
  // Its first touch here, before any worker starts: the scratch may be a
  // huge page, which one fault fills for all.
  unsigned char* start = target.scratch.start;
  *reinterpret_cast<volatile unsigned char*>(start) = 0;
  float* slots = reinterpret_cast<float*>(start + readerBytes);
  error = ImportInChunks(text, target, slots, slotBytes * ImportSlots(workers), chunkBytes, workers,
                         reinterpret_cast<TextInputFile*>(start));
  return true;
}

}  // namespace

int ImportSpectrumPairsInChunks(TextInputFile& text, ImportTarget& target, unsigned workers) {
  // A stream is read in order, on this thread: the chunks need offsets.
  if (IsTextStream(text)) return ImportSpectrumPairs(text, target);
  int error = 0;
  if (ImportInScratch(text, target, workers, error)) return error;
  // Slots for a quarter as many values as a chunk has bytes: a field and its
  // separator take four bytes or more in all but contrived texts. The memory
  // is left untouched here: each worker's first touches of its slots are
  // small pages of its own, where one huge page for all would be faulted in
  // by every worker at once. With less memory, fewer workers; with none to
  // be had, the plain import.
  for (;; workers /= 2) {
    const size_t floats = ImportSlots(workers) * (kChunkBytes / 4);
    std::unique_ptr<float[]> slots(new (std::nothrow) float[floats]);
    if (slots) return ImportInChunks(text, target, slots.get(), floats * sizeof(float), kChunkBytes, workers);
    if (workers == 0) return ImportSpectrumPairs(text, target);
  }
}
