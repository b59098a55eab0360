#include "textio/print.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "textio/number_text.h"

namespace {

const unsigned char kLineEnd[2] = {'\r', '\n'};

// Writes all bytes to the channel's descriptor, or records why it could not.
void WriteAll(OutputChannel& channel, const unsigned char* bytes, size_t length) {
  if (channel.error != 0 || channel.fd < 0) return;
  while (length > 0) {
    ssize_t written = write(channel.fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      channel.error = errno;
      return;
    }
    if (written == 0) {
      channel.error = EIO;
      return;
    }
    bytes += written;
    length -= static_cast<size_t>(written);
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

inline void PrintLineEnd(OutputChannel& channel, bool endsLine) {
  if (!endsLine) return;
  Reserve(channel, 2);
  channel.buffer[channel.used++] = kLineEnd[0];
  channel.buffer[channel.used++] = kLineEnd[1];
}

}  // namespace

void PrintText(OutputChannel& channel, const void* bytes, size_t length, bool endsLine) {
  const unsigned char* data = static_cast<const unsigned char*>(bytes);
  if (length > kChannelBufferSize - channel.used) {
    Drain(channel);
    if (length >= kChannelBufferSize) {
      // Large blocks (the recording's samples) go straight to the file.
      WriteAll(channel, data, length);
      length = 0;
    }
  }
  if (length > 0) {
    std::memcpy(channel.buffer + channel.used, data, length);
    channel.used += length;
  }
  PrintLineEnd(channel, endsLine);
}

void PrintInt32(OutputChannel& channel, int32_t value, bool endsLine) {
  Reserve(channel, kInt32TextCapacity + 1);
  char* out = reinterpret_cast<char*>(channel.buffer + channel.used);
  int length = FormatInt32(value, out);
  out[length] = ' ';
  channel.used += static_cast<size_t>(length) + 1;
  PrintLineEnd(channel, endsLine);
}

void PrintSingle(OutputChannel& channel, float value, bool endsLine) {
  Reserve(channel, kSingleTextCapacity);
  channel.used += static_cast<size_t>(
      FormatSingle(value, reinterpret_cast<char*>(channel.buffer + channel.used)));
  PrintLineEnd(channel, endsLine);
}

int FlushChannel(OutputChannel& channel) {
  Drain(channel);
  return channel.error;
}
