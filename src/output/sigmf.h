// The recording as a SigMF pair for SDR tools: <base>.sigmf-data holds the
// recording's samples alone (interleaved little-endian binary32, I then Q,
// exactly the bytes of its data chunk) and <base>.sigmf-meta describes them
// in JSON: the sample type, the exact sample rate and the UTC time of the
// first sample.
#pragma once

#include <cstddef>

#include "common/types.h"
#include "output/output_write.h"
#include "system/channel.h"

// The SigMF version whose rules the meta file follows.
constexpr const char* kSigmfVersion = "1.2.0";

constexpr size_t kSigmfMetaCapacity = 2048;

struct SigmfMetaText {
  char bytes[kSigmfMetaCapacity];
  size_t length = 0;
};

struct SigmfMetaFields {
  const char* baseName;      // NUL-terminated bytes; the text file is <baseName>.txt
  const char* recorder;      // the program and its version
  float sampleRate;          // written exactly, every decimal digit of the binary32 value
  const char* captureStart;  // RFC 3339 UTC text, or nullptr when not known
  bool frequencyGiven = false;
  double frequencyHz = 0;    // the centre frequency, written as the shortest text that reads back as it
  bool sixteenBit = false;   // the 16-bit samples (ci16_le) at scale iq16Scale, rather than cf32_le
  double iq16Scale = 1;
};

// The namespace of the meta files' own field, "spectrum2iq:scale".
constexpr const char* kSigmfExtensionName = "spectrum2iq";
constexpr const char* kSigmfExtensionVersion = "1.0.0";

// The meta file: UTF-8 JSON with LF line ends, in this order: "global" with
// core:datatype "cf32_le" (or "ci16_le"), core:sample_rate, core:version,
// core:num_channels 1, core:recorder and core:description (naming the text
// file), and for ci16_le core:extensions declaring the namespace
// "spectrum2iq" (optional) and spectrum2iq:scale, the scale s of the
// samples (output/iq16.h) as the shortest text that reads back as it;
// "captures" with one capture at core:sample_start 0 with core:datetime
// when the start is known and core:frequency when given; "annotations"
// empty. The base name is written with JSON's
// escapes; a byte of it that is not part of a UTF-8 character becomes
// U+FFFD. A text beyond the capacity (only a recorder text of more than a
// kilobyte could make one) has length 0.
SigmfMetaText BuildSigmfMeta(const SigmfMetaFields& fields);

// The write functions (output/output_write.h). WriteSigmfData prints the
// 2N elements of *work.signal as the recording's data chunk holds them;
// WriteSigmfMeta prints the meta text for work.baseName, work.recorder,
// work.captureStart and the frequency at the recording's sample rate, or
// returns EOVERFLOW when it has no text. WriteIq16SigmfMeta prints the
// ci16_le meta text of the 16-bit samples (output/iq16.h: their data is
// WriteIq16SigmfData's) at work.iq16Scale.
[[nodiscard]] int WriteSigmfData(OutputChannel& out, const OutputWork& work);
[[nodiscard]] int WriteSigmfMeta(OutputChannel& out, const OutputWork& work);
[[nodiscard]] int WriteIq16SigmfMeta(OutputChannel& out, const OutputWork& work);
