// Unsigned 128-bit integers for the exact products of the number
// conversions. Uint128 is the compiler's unsigned __int128 where it has one
// (64-bit targets); elsewhere (32-bit ARM, for one) it is PortableUint128,
// two 64-bit words with the same operators and the same results: every
// operation is modulo 2^128, shifts take counts of 0 to 127, and the
// conversion to uint64_t keeps the low word. PortableUint128 is built
// everywhere so that the tests can hold it against the compiler's type.
#pragma once

#include <compare>
#include <cstdint>

struct PortableUint128 {
  uint64_t low = 0;
  uint64_t high = 0;

  constexpr PortableUint128() = default;
  constexpr PortableUint128(uint64_t value) : low(value) {}  // implicit, as for the built-in type
  explicit constexpr operator uint64_t() const { return low; }
};

constexpr PortableUint128 MakeUint128(uint64_t high, uint64_t low) {
  PortableUint128 value;
  value.low = low;
  value.high = high;
  return value;
}

// The whole 128-bit product of two 64-bit words, from four 32 x 32 -> 64
// products.
constexpr PortableUint128 MultiplyWide(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xFFFFFFFFu;
  const uint64_t a1 = a >> 32;
  const uint64_t b0 = b & 0xFFFFFFFFu;
  const uint64_t b1 = b >> 32;
  const uint64_t p00 = a0 * b0;
  const uint64_t p01 = a0 * b1;
  const uint64_t p10 = a1 * b0;
  const uint64_t p11 = a1 * b1;
  // Bits 32 to 95 before the carries: below 3 * 2^32, no overflow.
  const uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
  return MakeUint128(p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xFFFFFFFFu));
}

constexpr PortableUint128 operator+(PortableUint128 a, PortableUint128 b) {
  const uint64_t low = a.low + b.low;
  return MakeUint128(a.high + b.high + (low < a.low ? 1 : 0), low);
}

constexpr PortableUint128 operator-(PortableUint128 a, PortableUint128 b) {
  return MakeUint128(a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low);
}

constexpr PortableUint128 operator*(PortableUint128 a, PortableUint128 b) {
  PortableUint128 product = MultiplyWide(a.low, b.low);
  product.high += a.low * b.high + a.high * b.low;  // the rest lies beyond 2^128
  return product;
}

constexpr PortableUint128 operator<<(PortableUint128 a, int count) {
  if (count == 0) return a;
  if (count >= 64) return MakeUint128(a.low << (count - 64), 0);
  return MakeUint128((a.high << count) | (a.low >> (64 - count)), a.low << count);
}

constexpr PortableUint128 operator>>(PortableUint128 a, int count) {
  if (count == 0) return a;
  if (count >= 64) return MakeUint128(0, a.high >> (count - 64));
  return MakeUint128(a.high >> count, (a.low >> count) | (a.high << (64 - count)));
}

constexpr PortableUint128 operator|(PortableUint128 a, PortableUint128 b) {
  return MakeUint128(a.high | b.high, a.low | b.low);
}

constexpr PortableUint128 operator&(PortableUint128 a, PortableUint128 b) {
  return MakeUint128(a.high & b.high, a.low & b.low);
}

constexpr PortableUint128& operator*=(PortableUint128& a, PortableUint128 b) { return a = a * b; }
constexpr PortableUint128& operator+=(PortableUint128& a, PortableUint128 b) { return a = a + b; }

constexpr bool operator==(PortableUint128 a, PortableUint128 b) { return a.high == b.high && a.low == b.low; }

constexpr std::strong_ordering operator<=>(PortableUint128 a, PortableUint128 b) {
  return a.high != b.high ? a.high <=> b.high : a.low <=> b.low;
}

#if defined(__SIZEOF_INT128__) && !defined(SPECTRUM2IQ_PORTABLE_UINT128)
using Uint128 = unsigned __int128;
#else
using Uint128 = PortableUint128;
#endif
