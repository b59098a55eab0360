// The 16-bit recording for SDR tools that take PCM WAVE files only, and its
// samples as SigMF ci16_le data.
//
// The recording is RIFF WAVE, PCM (format 1), 2 channels (I, Q) of 16-bit
// integers, 262144 frames, 115 in the rate field; a 16-byte "fmt " chunk,
// then an "auxi" chunk in the layout SDR tools read the time and the centre
// frequency from, then "data": 216 header bytes, 1048792 bytes in all.
//
// Each sample is the signal's element times the scale s = 32767 / the
// largest finite |I| or |Q| of the signal, in double precision, rounded to
// the nearest integer (halves to even): the largest sample is ±32767, and
// element = sample / s within half a step. NaN gives 0, an infinity ±32767;
// a signal without a finite element other than zero has s = 1 (its finite
// elements give 0). Every step is a single IEEE operation on binary64, so
// the samples are the same on every processor.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/types.h"
#include "output/output_write.h"
#include "system/channel.h"

constexpr size_t kIq16HeaderSize = 216;
constexpr size_t kAuxiChunkSize = 164;  // the chunk's body, after its id and size

struct Iq16Header {
  unsigned char bytes[kIq16HeaderSize];
};

// s of the signal's elements (above).
double Iq16Scale(const ComplexBuffer& signal);

// One element as its 16-bit sample at scale s (above): the plain path, in
// the words of the rules.
int16_t Iq16Sample(float element, double scale);

// The same for count elements into samples, for a scale no larger than
// Iq16Scale gives for them (so that every finite product lies within
// ±32767), in a loop the compiler keeps in vector registers (the rounding
// by an added and subtracted constant, the special values told by their
// bits); the recording's path, tested against Iq16Sample.
void Iq16Samples(const float* elements, size_t count, double scale, int16_t* samples);

// The whole hertz of the auxi chunk's centre frequency field: the frequency
// rounded to the nearest integer (halves to even); 0, which the field reads
// as unknown, when none is given or it rounds to more than 4294967295 Hz.
uint32_t AuxiCentreFrequency(bool given, double hz);

// The header: "RIFF", "WAVE", "fmt " and "auxi", then the "data" chunk's
// head. The auxi chunk holds the start and the stop as SYSTEMTIME (year,
// month, day of the week, day, hour, minute, second, millisecond, each a
// little-endian 16-bit field, UTC; all zero when first and end are null),
// then 32-bit fields: the centre frequency (AuxiCentreFrequency), the AD
// frequency 115 (the whole sample rate), the IF frequency 0, the bandwidth
// 0, the IQ offset 0, four unused fields 0, then 96 zero bytes where a next
// file's name would stand.
Iq16Header BuildIq16Header(const UtcMoment* first, const UtcMoment* end, bool frequencyGiven, double hz);

// Writes the 2N elements of signal as 16-bit samples at scale s, each
// little-endian, in element order: the recording's data chunk.
void PrintIq16Samples(OutputChannel& channel, const ComplexBuffer& signal, double scale);

// The write functions (output/output_write.h): the recording, with the
// times and the frequency of work and the samples at work.iq16Scale; and
// its data chunk alone, the ci16_le SigMF data.
[[nodiscard]] int WriteIq16Recording(OutputChannel& out, const OutputWork& work);
[[nodiscard]] int WriteIq16SigmfData(OutputChannel& out, const OutputWork& work);
