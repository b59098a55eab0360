// Appending bytes and little-endian integers to a fixed byte array, for the
// recordings' headers. Private to the output module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The callers size the array so that nothing overflows.
struct ByteWriter {
  unsigned char* bytes;
  size_t length;
};

inline void PutBytes(ByteWriter& writer, const void* bytes, size_t length) {
  std::memcpy(writer.bytes + writer.length, bytes, length);
  writer.length += length;
}

inline void PutText(ByteWriter& writer, const char* text) { PutBytes(writer, text, std::strlen(text)); }

inline void PutUint16(ByteWriter& writer, uint16_t value) {
  writer.bytes[writer.length++] = static_cast<unsigned char>(value);
  writer.bytes[writer.length++] = static_cast<unsigned char>(value >> 8);
}

inline void PutUint32(ByteWriter& writer, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    writer.bytes[writer.length++] = static_cast<unsigned char>(value >> shift);
  }
}
