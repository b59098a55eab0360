// The byte source: opening and closing a text input file, the buffer and
// its refills, the end test, readers over a part of a file.
#include "textio/text_source.h"

#include <cstddef>
#include <cstring>

#include "system/input_file.h"
#include "textio/field_reader_internal.h"

namespace {

// The end test's look at the next byte when the buffer is empty: refills
// it; true when no byte came (the end of the file itself, or a read error,
// whose errno is kept) or the byte is the Ctrl-Z that ends the data.
[[gnu::noinline]] bool AtStopByteAfterRefill(TextInputFile& file) {
  return !Refill(file) || file.buffer[file.bufferStart] == kStopByte;
}

void ResetReadState(TextInputFile& file) {
  file.fd = -1;
  file.size = 0;
  file.stream = false;
  file.position = 0;
  file.endReached = false;
  file.drained = false;
  file.pushedCount = 0;
  file.pushedInBuffer = false;
  file.lastFromBuffer = false;
  file.readSize = kTextBufferSize;
  file.ownsFd = true;
  file.readOffset = 0;
  file.readLimit = INT64_MAX;
  file.bufferStart = 0;
  file.bufferEnd = 0;
}

}  // namespace

bool Refill(TextInputFile& file) {
  if (file.drained || file.fd < 0) return false;
  size_t request = file.readSize;
  if (request == 0) request = 1;
  if (request > kTextBufferSize) request = kTextBufferSize;
  if (!file.ownsFd) {
    const int64_t left = file.readLimit - file.readOffset;
    if (left <= 0) {
      file.drained = true;
      return false;
    }
    if (static_cast<int64_t>(request) > left) request = static_cast<size_t>(left);
  }
  size_t got = 0;
  const int failure = file.ownsFd ? ReadInputNext(file.fd, file.buffer, request, got)
                                  : ReadInputAt(file.fd, file.buffer, request, file.readOffset, got);
  if (got > 0) {
    file.bufferStart = 0;
    file.bufferEnd = got;
    file.readOffset += static_cast<int64_t>(got);
    return true;
  }
  if (failure != 0) {
    file.error = failure;
  } else if (!file.stream && file.readOffset < (file.ownsFd ? file.size : file.readLimit)) {
    file.error = kErrorInputChanged;  // the file is shorter than it was at opening
  }
  file.drained = true;
  return false;
}

int OpenTextInput(TextInputFile& file, const char* path) {
  CloseTextInput(file);
  file.error = 0;
  InputOpening opened;
  if (int error = OpenInput(path, opened)) return error;
  file.fd = opened.handle;
  file.stream = opened.kind == InputKind::kStream;
  // A stream's data end where it ends: no size to stop at.
  file.size = file.stream ? INT64_MAX : opened.size;
  return 0;
}

void CloseTextInput(TextInputFile& file) {
  if (file.fd >= 0 && file.ownsFd) CloseInput(file.fd);
  ResetReadState(file);
}

void OpenTextInputPart(TextInputFile& part, const TextInputFile& whole, int64_t start, int64_t end) {
  CloseTextInput(part);
  part.error = 0;
  if (whole.fd < 0) return;
  part.fd = whole.fd;
  part.ownsFd = false;
  part.size = end;
  part.position = start;
  part.readOffset = start;
  part.readLimit = end;
  part.readSize = whole.readSize;
}

int TextInputError(const TextInputFile& file) { return file.error; }

bool IsTextStream(const TextInputFile& file) { return file.stream; }

bool AtEndOfFile(TextInputFile& file) {
  if (file.fd < 0) return true;
  if (file.pushedCount > 0) return false;
  if (file.endReached) return true;
  if (file.position >= file.size) return true;
  if (file.bufferStart == file.bufferEnd) return AtStopByteAfterRefill(file);
  return file.buffer[file.bufferStart] == kStopByte;
}

int64_t TextReadPosition(const TextInputFile& file) { return file.position; }

int TextHandedBackCount(const TextInputFile& file) { return file.pushedCount; }

void SetTextReadSize(TextInputFile& file, size_t bytes) { file.readSize = bytes; }

bool TextInputIsOpen(const TextInputFile& file) { return file.fd >= 0; }

int64_t TextInputSize(const TextInputFile& file) { return file.size; }
