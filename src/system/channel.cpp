#include "system/channel.h"

#include <cerrno>
#include <cstring>

#include "system/files.h"

namespace {

const unsigned char kLineEnd[2] = {'\r', '\n'};

// Writes the first and then the second run of bytes with as few writes as
// the descriptor allows, or records why it could not.
void WriteAll(OutputChannel& channel, const unsigned char* first, size_t firstLength,
              const unsigned char* second = nullptr, size_t secondLength = 0) {
  if (channel.error != 0 || channel.fd < 0) return;
  while (firstLength + secondLength > 0) {
    size_t written = 0;
    if (int error = WriteFileParts(channel.fd, first, firstLength, second, secondLength, written)) {
      channel.error = error;
      return;
    }
    if (written == 0) {
      channel.error = EIO;
      return;
    }
    channel.offset += static_cast<uint64_t>(written);
    const size_t fromFirst = written < firstLength ? written : firstLength;
    first += fromFirst;
    firstLength -= fromFirst;
    second += written - fromFirst;
    secondLength -= written - fromFirst;
  }
}

void Drain(OutputChannel& channel) {
  WriteAll(channel, channel.buffer, channel.used);
  channel.used = 0;
}

// Makes room for `length` more bytes in the buffer.
inline void Reserve(OutputChannel& channel, size_t length) {
  if (kChannelBufferSize - channel.used < length) Drain(channel);
}

}  // namespace

void WriteBytes(OutputChannel& channel, const void* bytes, size_t length) {
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  if (length >= kChannelBufferSize) {
    // Large blocks (samples, chunks of text) go straight to the file with
    // what the buffer holds; `keep` bytes of the block stay behind, so that
    // the write ends on a multiple of the buffer's size.
    const size_t keep = static_cast<size_t>((channel.offset + channel.used + length) % kChannelBufferSize);
    WriteAll(channel, channel.buffer, channel.used, data, length - keep);
    channel.used = 0;
    data += length - keep;
    length = keep;
  } else if (length > kChannelBufferSize - channel.used) {
    Drain(channel);
  }
  if (length > 0) {
    std::memcpy(channel.buffer + channel.used, data, length);
    channel.used += length;
  }
}

void WriteLineEnd(OutputChannel& channel) {
  Reserve(channel, 2);
  channel.buffer[channel.used++] = kLineEnd[0];
  channel.buffer[channel.used++] = kLineEnd[1];
}

void ReserveChannel(OutputChannel& channel, size_t length) { Reserve(channel, length); }

int FlushChannel(OutputChannel& channel) {
  Drain(channel);
  return channel.error;
}
