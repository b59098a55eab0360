#include "output/sigmf.h"

#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "output/recording.h"
#include "textio/number_text.h"
#include "textio/utf8.h"

namespace {

// Appends to the meta text. The capacity holds the text for any base name;
// a text that would not fit is marked, never cut short unnoticed.
struct TextWriter {
  char* bytes;
  size_t length;
  bool overflowed;
};

void Put(TextWriter& out, const char* text, size_t length) {
  if (out.overflowed || length > kSigmfMetaCapacity - out.length) {
    out.overflowed = true;
    return;
  }
  std::memcpy(out.bytes + out.length, text, length);
  out.length += length;
}

void Put(TextWriter& out, const char* text) { Put(out, text, std::strlen(text)); }

// The text's bytes within a JSON string: '"', '\' and the control
// characters escaped, UTF-8 characters as they are, stray bytes as U+FFFD.
void PutJsonStringBody(TextWriter& out, const char* text) {
  static const char kHex[] = "0123456789ABCDEF";
  while (*text != '\0') {
    const unsigned char byte = static_cast<unsigned char>(*text);
    if (byte == '"' || byte == '\\') {
      const char escaped[2] = {'\\', static_cast<char>(byte)};
      Put(out, escaped, 2);
      ++text;
    } else if (byte < 0x20) {
      const char escaped[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]};
      Put(out, escaped, 6);
      ++text;
    } else if (!IsUtf8Character(text)) {
      Put(out, "\xEF\xBF\xBD");
      ++text;
    } else {
      const size_t length = Utf8CharacterLength(text);
      Put(out, text, length);
      text += length;
    }
  }
}

// Every decimal digit of a finite binary32 value that is not negative: as
// many after the point as the lowest set bit of its significand lies below
// the units, so the text is the value itself. Written out by hand, since not
// every C++ library formats floating point with std::to_chars; values whose
// lowest bit lies from 2^-40 to 2^39 (the sample rate's does) fit 64 bits.
void PutExactDecimal(TextWriter& out, float value) {
  int exponent = 0;
  const float fraction = std::frexp(value, &exponent);
  uint64_t significand = static_cast<uint64_t>(std::ldexp(fraction, 24));
  int lowestBit = exponent - 24;
  while (significand != 0 && significand % 2 == 0) {
    significand /= 2;
    ++lowestBit;
  }
  assert(lowestBit >= -40 && lowestBit <= 39);
  const int below = lowestBit < 0 ? -lowestBit : 0;
  const uint64_t whole = lowestBit < 0 ? significand >> below : significand << lowestBit;
  uint64_t rest = lowestBit < 0 ? significand & ((uint64_t{1} << below) - 1) : 0;
  char text[64];
  char* end = std::to_chars(text, text + sizeof text, whole).ptr;
  if (below > 0) *end++ = '.';
  for (int digit = 0; digit < below; ++digit) {  // each step exact: rest * 10 < 2^44
    rest *= 10;
    *end++ = static_cast<char>('0' + (rest >> below));
    rest &= (uint64_t{1} << below) - 1;
  }
  Put(out, text, static_cast<size_t>(end - text));
}

void PutShortest(TextWriter& out, double value) {
  char text[kShortestDoubleTextCapacity];
  Put(out, text, static_cast<size_t>(FormatShortestDouble(value, text)));
}

}  // namespace

SigmfMetaText BuildSigmfMeta(const SigmfMetaFields& fields) {
  SigmfMetaText meta;
  TextWriter out{meta.bytes, 0, false};
  Put(out, "{\n");
  Put(out, "    \"global\": {\n");
  Put(out, fields.sixteenBit ? "        \"core:datatype\": \"ci16_le\",\n" : "        \"core:datatype\": \"cf32_le\",\n");
  Put(out, "        \"core:sample_rate\": ");
  PutExactDecimal(out, fields.sampleRate);
  Put(out, ",\n");
  Put(out, "        \"core:version\": \"");
  Put(out, kSigmfVersion);
  Put(out, "\",\n");
  Put(out, "        \"core:num_channels\": 1,\n");
  Put(out, "        \"core:recorder\": \"");
  PutJsonStringBody(out, fields.recorder);
  Put(out, "\",\n");
  Put(out, "        \"core:description\": \"I/Q signal converted from the spectrum in ");
  PutJsonStringBody(out, fields.baseName);
  Put(out, ".txt (unscaled inverse DFT of 262144 bins");
  if (fields.sixteenBit) {
    Put(out, "), as 16-bit integers: each value times spectrum2iq:scale, rounded\",\n");
    Put(out, "        \"core:extensions\": [\n");
    Put(out, "            {\n");
    Put(out, "                \"name\": \"");
    Put(out, kSigmfExtensionName);
    Put(out, "\",\n");
    Put(out, "                \"version\": \"");
    Put(out, kSigmfExtensionVersion);
    Put(out, "\",\n");
    Put(out, "                \"optional\": true\n");
    Put(out, "            }\n");
    Put(out, "        ],\n");
    Put(out, "        \"spectrum2iq:scale\": ");
    PutShortest(out, fields.iq16Scale);
    Put(out, "\n");
  } else {
    Put(out, ")\"\n");
  }
  Put(out, "    },\n");
  Put(out, "    \"captures\": [\n");
  Put(out, "        {\n");
  Put(out, "            \"core:sample_start\": 0");
  if (fields.captureStart != nullptr) {
    Put(out, ",\n            \"core:datetime\": \"");
    PutJsonStringBody(out, fields.captureStart);
    Put(out, "\"");
  }
  if (fields.frequencyGiven) {
    Put(out, ",\n            \"core:frequency\": ");
    PutShortest(out, fields.frequencyHz);
  }
  Put(out, "\n");
  Put(out, "        }\n");
  Put(out, "    ],\n");
  Put(out, "    \"annotations\": []\n");
  Put(out, "}\n");
  meta.length = out.overflowed ? 0 : out.length;
  return meta;
}

namespace {

SigmfMetaFields FieldsFor(const OutputWork& work, bool sixteenBit) {
  SigmfMetaFields fields{work.baseName, work.recorder, RecordingSampleRate(), work.captureStart};
  fields.frequencyGiven = work.frequencyGiven;
  fields.frequencyHz = work.frequencyHz;
  fields.sixteenBit = sixteenBit;
  fields.iq16Scale = work.iq16Scale;
  return fields;
}

int PrintMeta(OutputChannel& out, const SigmfMetaFields& fields) {
  const SigmfMetaText meta = BuildSigmfMeta(fields);
  if (meta.length == 0) return EOVERFLOW;
  WriteBytes(out, meta.bytes, meta.length);
  return 0;
}

}  // namespace

int WriteSigmfData(OutputChannel& out, const OutputWork& work) {
  PrintRecordingSamples(out, *work.signal);
  return 0;
}

int WriteSigmfMeta(OutputChannel& out, const OutputWork& work) { return PrintMeta(out, FieldsFor(work, false)); }

int WriteIq16SigmfMeta(OutputChannel& out, const OutputWork& work) { return PrintMeta(out, FieldsFor(work, true)); }
