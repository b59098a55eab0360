#include "textio/number_text.h"

#include "textio/number_text_reference.h"

int FormatInt32(int32_t value, char* out) {
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  char digits[10];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int length = 0;
  out[length++] = value < 0 ? '-' : ' ';
  while (count > 0) out[length++] = digits[--count];
  return length;
}

int FormatSingle(float value, char* out) {
  return FormatSingleReference(value, out);
}
