/*
 * Numbers are formatted straight into the channel's buffer after the bytes already used, and
 * become part of the output once `used` is advanced.
 */
#include "textio/print.h"

#include "textio/number_to_text.h"

void PrintText(OutputChannel& channel, const char* text, size_t length, bool endsLine) {
  WriteBytes(channel, text, length);
  if (endsLine) WriteLineEnd(channel);
}

void PrintInt32(OutputChannel& channel, int32_t value, bool endsLine) {
  // One byte more than the longest text, for the blank: -2147483648 takes 11 + 1.
  ReserveChannel(channel, kInt32TextCapacity + 1);
  char* out = reinterpret_cast<char*>(channel.buffer + channel.used);
  int length = FormatInt32(value, out);
  out[length] = ' ';
  channel.used += static_cast<size_t>(length) + 1;
  if (endsLine) WriteLineEnd(channel);
}

void PrintSingle(OutputChannel& channel, float value, bool endsLine) {
  // FormatSingle checks no bounds, so its full capacity is reserved first.
  ReserveChannel(channel, kSingleTextCapacity);
  channel.used += static_cast<size_t>(
      FormatSingle(value, reinterpret_cast<char*>(channel.buffer + channel.used)));
  if (endsLine) WriteLineEnd(channel);
}
