#include "output/sigmf.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "output/recording.h"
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
// the units, so the text is the value itself.
void PutExactDecimal(TextWriter& out, float value) {
  int exponent = 0;
  const float fraction = std::frexp(value, &exponent);
  unsigned long significand = static_cast<unsigned long>(std::ldexp(fraction, 24));
  int lowestBit = exponent - 24;
  while (significand != 0 && significand % 2 == 0) {
    significand /= 2;
    ++lowestBit;
  }
  const int digits = lowestBit < 0 ? -lowestBit : 0;
  char text[256];
  const std::to_chars_result written =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, digits);
  Put(out, text, static_cast<size_t>(written.ptr - text));
}

}  // namespace

SigmfMetaText BuildSigmfMeta(const SigmfMetaFields& fields) {
  SigmfMetaText meta;
  TextWriter out{meta.bytes, 0, false};
  Put(out, "{\n");
  Put(out, "    \"global\": {\n");
  Put(out, "        \"core:datatype\": \"cf32_le\",\n");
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
  Put(out, ".txt (unscaled inverse DFT of 262144 bins)\"\n");
  Put(out, "    },\n");
  Put(out, "    \"captures\": [\n");
  Put(out, "        {\n");
  if (fields.captureStart != nullptr) {
    Put(out, "            \"core:sample_start\": 0,\n");
    Put(out, "            \"core:datetime\": \"");
    PutJsonStringBody(out, fields.captureStart);
    Put(out, "\"\n");
  } else {
    Put(out, "            \"core:sample_start\": 0\n");
  }
  Put(out, "        }\n");
  Put(out, "    ],\n");
  Put(out, "    \"annotations\": []\n");
  Put(out, "}\n");
  meta.length = out.overflowed ? 0 : out.length;
  return meta;
}

int WriteSigmfData(OutputChannel& out, const OutputWork& work) {
  PrintRecordingSamples(out, *work.signal);
  return 0;
}

int WriteSigmfMeta(OutputChannel& out, const OutputWork& work) {
  const SigmfMetaText meta =
      BuildSigmfMeta({work.baseName, work.recorder, RecordingSampleRate(), work.captureStart});
  if (meta.length == 0) return EOVERFLOW;
  WriteBytes(out, meta.bytes, meta.length);
  return 0;
}
