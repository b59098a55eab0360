// Text input files and the free-format field reader.
//
// A TextInputFile delivers a file's bytes as text: CR LF reads as LF, a byte
// 0x1A ends the data, every other byte passes unchanged. The field reader
// splits the text into fields at blanks, tabs, commas and line ends, and the
// typed reads convert one field each. Nothing here reports bad text: whatever
// a field holds becomes some number, 0 when there is nothing to convert.
//
// A read error is not bad text: it ends the data and leaves its errno (or
// kErrorInputChanged, system/input_file.h) in `error`, which the caller
// checks once the reading is done.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kMaxFieldLength = 67;
constexpr size_t kTextBufferSize = 65536;

// One field: up to kMaxFieldLength characters, and the real-number mark (a
// ".", "E", "e", "D" or "d" not preceded by "&" in the field).
struct Field {
  char text[kMaxFieldLength];
  int length = 0;
  bool realMark = false;
};

struct TextInputFile {
  int fd = -1;              // -1: not open; every field reads empty
  int error = 0;            // errno of a failed read, 0 otherwise; kept by CloseTextInput
  int64_t size = 0;         // file length in bytes, measured at opening; INT64_MAX for a stream
  bool stream = false;      // not a regular file: read in order to its end; the end test's
                            // end of the data (a part's end: text_span.h)
  int64_t position = 0;     // file offset of the next byte not yet delivered
  bool endReached = false;  // a character request found no more data
  bool drained = false;     // read(2) gave end of file or failed: no more bytes come
  int pushedCount = 0;      // characters handed back, delivered first
  unsigned char pushed[4];
  // The one handed-back character is also buffer[bufferStart - 1], the byte
  // delivered just before, unchanged: the fast path may re-read it in place.
  bool pushedInBuffer = false;
  bool lastFromBuffer = false;  // the last character delivered was buffer[bufferStart - 1]
  size_t readSize = kTextBufferSize;  // bytes asked of each read(2); tests make it small
  // A reader over part of a file (text_span.h) shares the descriptor of the
  // file's own reader and reads with pread(2) from readOffset, never at or
  // beyond readLimit; the file's own reader reads on with read(2).
  bool ownsFd = true;
  int64_t readOffset = 0;
  int64_t readLimit = INT64_MAX;
  size_t bufferStart = 0;   // next unread byte of buffer
  size_t bufferEnd = 0;     // end of the valid bytes of buffer
  unsigned char buffer[kTextBufferSize];
};

// Opens path for reading. Returns 0, or an errno value (EISDIR for a folder)
// with the file left not open. A regular file's data end at its size at
// opening (data that end before it are a failure, kErrorInputChanged); a
// FIFO, pipe or device is read as a stream to its end.
[[nodiscard]] int OpenTextInput(TextInputFile& file, const char* path);

// Closes the file; it reads as not open afterwards.
void CloseTextInput(TextInputFile& file);

// The errno of a failed read (or kErrorInputChanged), 0 while all is well.
int TextInputError(const TextInputFile& file);

// True when the file is a stream (not a regular file): read in order only.
bool IsTextStream(const TextInputFile& file);

// Reads the next field, consuming the separator after it.
void ReadField(TextInputFile& file, Field& field);

// Reads the next field as a signed 32-bit integer.
int32_t ReadInt32Field(TextInputFile& file);

// Reads the next field as a binary32 number.
float ReadSingleField(TextInputFile& file);

// True when no further field is to be read: the file is not open, or its
// data are exhausted and no handed-back character waits. The data count as
// exhausted also when the next byte of the file is the Ctrl-Z that ends them
// (it may read ahead in the file to look; that delivers no character).
bool AtEndOfFile(TextInputFile& file);
