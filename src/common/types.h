// Sizes, constants and working arrays that every module of the converter
// shares. Types and constants only; no functions.
#pragma once

#include <cstddef>
#include <cstdint>

// Binary32 values reach the files as the bytes they have in memory, least
// significant first: the converter builds for little-endian targets only.
#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "spectrum2iq builds for little-endian targets only (x86-64, AArch64, Windows x86-64)"
#endif

// The transform has the fixed size N = 2^18 complex values.
constexpr int32_t kTransformBits = 18;
constexpr int32_t kTransformSize = int32_t{1} << kTransformBits;

// Width of one spectral bin in hertz (binary32 pattern 0x39E5B5DC). The
// recording's sample rate is kTransformSize times this value.
constexpr float kBinWidthHz = 0.00043813779f;

// The binary32 value nearest to pi (pattern 0x40490FDB); the transform's
// angles are built from it, not from pi in double precision.
constexpr float kPiSingle = 3.14159265358979323846f;

// N complex values as 2N binary32 elements: element 2k is the real part and
// element 2k + 1 the imaginary part of value k. Holds the spectrum in centred
// order (index N/2 is zero frequency) until the inverse transform, the
// time-domain signal after it.
struct alignas(64) ComplexBuffer {
  float element[2 * kTransformSize];
};

// The N/2 forward-transform factors W_k = (element 2k, element 2k + 1).
struct alignas(64) TwiddleTable {
  float element[kTransformSize];
};

// Entry i holds i with its kTransformBits low bits reversed.
struct alignas(64) BitReverseTable {
  int32_t entry[kTransformSize];
};

// A stretch of memory that one owner lends to another for a while.
struct MemorySpan {
  unsigned char* start = nullptr;
  size_t size = 0;
};

// A moment in UTC to the millisecond, in the fields of a Windows SYSTEMTIME
// (weekday 0 is Sunday).
struct UtcMoment {
  int year = 0;
  int month = 0;
  int weekday = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};
