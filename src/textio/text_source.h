// The byte source behind a text input file, private to textio: the buffer
// and its refills, the characters it delivers (CR LF as LF, Ctrl-Z ending
// the data, one character handed back), and read positions in the buffer
// for the reads that split fields in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textio/field_reader.h"

constexpr int kEndOfData = -1;
constexpr unsigned char kStopByte = 0x1A;  // Ctrl-Z ends the data

// Reads the next block into the empty buffer. False when no byte came: the
// end of the file, or a read error, whose errno is kept.
bool Refill(TextInputFile& file);

// The next character: a handed-back character first, then the file's bytes
// with CR LF read as LF; kEndOfData at a Ctrl-Z or the end of the file.
inline int RequestChar(TextInputFile& file) {
  if (file.pushedCount > 0) {
    file.lastFromBuffer = file.pushedInBuffer;
    file.pushedInBuffer = false;
    return file.pushed[--file.pushedCount];
  }
  if (file.endReached) return kEndOfData;
  if (file.bufferStart == file.bufferEnd && !Refill(file)) {
    file.endReached = true;
    return kEndOfData;
  }
  const unsigned char byte = file.buffer[file.bufferStart];
  if (byte == kStopByte) {
    file.endReached = true;
    return kEndOfData;
  }
  ++file.bufferStart;
  ++file.position;
  if (byte != '\r') {
    file.lastFromBuffer = true;
    return byte;
  }
  file.lastFromBuffer = false;
  if (file.bufferStart == file.bufferEnd) Refill(file);
  if (file.bufferStart < file.bufferEnd && file.buffer[file.bufferStart] == '\n') {
    ++file.bufferStart;
    ++file.position;
    return '\n';
  }
  return '\r';
}

// Hands c back: the next RequestChar delivers it again.
inline void HandBack(TextInputFile& file, int c) {
  if (file.pushedCount == static_cast<int>(sizeof file.pushed)) return;
  file.pushed[file.pushedCount++] = static_cast<unsigned char>(c);
  file.pushedInBuffer = file.pushedCount == 1 && file.lastFromBuffer;
}

// Points `part` at bytes [start, end) of the file `whole` has open: it reads
// as a file of its own whose data begin at start and are exhausted at end,
// sharing whole's descriptor through positional reads with whole's read
// size. CloseTextInput(part) leaves the descriptor open.
void OpenTextInputPart(TextInputFile& part, const TextInputFile& whole, int64_t start, int64_t end);

// A read position in the buffer: where the next character comes from. With
// handedBack set, *at is the character the previous field handed back,
// still in the buffer just before bufferStart, and the bytes after it
// follow.
struct BufferPosition {
  const unsigned char* at;
  bool handedBack;
};

// Where the reader stands, for reading in place. False when its state
// allows none: the end of the data was reached, or a handed-back character
// is not the buffer's own byte.
inline bool BufferReadStart(const TextInputFile& file, BufferPosition& start) {
  const int pushed = file.pushedCount;
  if (file.endReached || !(pushed == 0 || (pushed == 1 && file.pushedInBuffer))) return false;
  start.at = file.buffer + (file.bufferStart - static_cast<size_t>(pushed));
  start.handedBack = pushed == 1;
  return true;
}

// The file offset of the buffer's first byte (offsets and buffer indexes
// move together until the next refill).
inline int64_t BufferOffset(const TextInputFile& file) {
  return file.position - static_cast<int64_t>(file.bufferStart);
}

// Leaves the reader at `next`, in the state that reading the characters up
// to it one by one would leave.
inline void ContinueAt(TextInputFile& file, BufferPosition next) {
  const size_t start = static_cast<size_t>(next.at - file.buffer) + (next.handedBack ? 1 : 0);
  file.position = BufferOffset(file) + static_cast<int64_t>(start);
  file.bufferStart = start;
  file.pushedCount = next.handedBack ? 1 : 0;
  if (next.handedBack) file.pushed[0] = *next.at;
  file.pushedInBuffer = next.handedBack;
  file.lastFromBuffer = next.handedBack;
}
