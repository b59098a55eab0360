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

// An open text input file. Its fields belong to textio: the byte source
// (text_source.cpp) keeps the descriptor and the buffer, the reads keep the
// character state; every other module, tests included, uses the functions
// below and in field_reader_internal.h. A complete type only so that a
// caller can give it storage (its buffer is large: static or on the heap).
struct TextInputFile {
  // The byte source.
  int fd = -1;              // -1: not open; every field reads empty
  bool ownsFd = true;       // false for a reader over part of a file (text_span.h), which
                            // shares the whole file's descriptor and reads it at offsets
  bool stream = false;      // not a regular file: read in order to its end
  bool drained = false;     // a read gave end of file or failed: no more bytes come
  int error = 0;            // errno of a failed read, 0 otherwise; kept by CloseTextInput
  int64_t size = 0;         // where the data end for the end test: the file's length at
                            // opening, INT64_MAX for a stream, a part's end
  int64_t readOffset = 0;   // a part's next offset to read at
  int64_t readLimit = INT64_MAX;      // a part's end: never read at or beyond it
  size_t readSize = kTextBufferSize;  // bytes asked of each read; tests make it small
  size_t bufferStart = 0;   // next unread byte of buffer
  size_t bufferEnd = 0;     // end of the valid bytes of buffer
  // The character state.
  int64_t position = 0;     // file offset of the next byte not yet delivered
  bool endReached = false;  // a character request found no more data
  int pushedCount = 0;      // characters handed back, delivered first
  unsigned char pushed[4];
  // The one handed-back character is also buffer[bufferStart - 1], the byte
  // delivered just before, unchanged: the in-place reads re-read it there.
  bool pushedInBuffer = false;
  bool lastFromBuffer = false;  // the last character delivered was buffer[bufferStart - 1]
  // The byte source's buffer, after the state that every read touches.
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

// Reads single fields into out until the data are exhausted or `capacity`
// values are in; returns how many. The values and the reader's state
// afterwards are those of the loop "while (!AtEndOfFile(file) && count <
// capacity) out[count++] = ReadSingleField(file)"; runs of plain numbers
// (up to 19 digits, any exponent letter) with their separators are split
// and converted without leaving the buffer.
size_t ReadSingleFields(TextInputFile& file, float* out, size_t capacity);

// True when no further field is to be read: the file is not open, or its
// data are exhausted and no handed-back character waits. The data count as
// exhausted also when the next byte of the file is the Ctrl-Z that ends them
// (it may read ahead in the file to look; that delivers no character).
bool AtEndOfFile(TextInputFile& file);
