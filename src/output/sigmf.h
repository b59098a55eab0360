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
};

// The meta file: UTF-8 JSON with LF line ends, in this order: "global" with
// core:datatype "cf32_le", core:sample_rate, core:version, core:num_channels
// 1, core:recorder and core:description (naming the text file); "captures"
// with one capture at core:sample_start 0 with core:datetime when the start
// is known; "annotations" empty. The base name is written with JSON's
// escapes; a byte of it that is not part of a UTF-8 character becomes
// U+FFFD. A text beyond the capacity (only a recorder text of more than a
// kilobyte could make one) has length 0.
SigmfMetaText BuildSigmfMeta(const SigmfMetaFields& fields);

// The write functions (output/output_write.h). WriteSigmfData prints the
// 2N elements of *work.signal as the recording's data chunk holds them;
// WriteSigmfMeta prints the meta text for work.baseName, work.recorder and
// work.captureStart at the recording's sample rate, or returns EOVERFLOW
// when it has no text.
[[nodiscard]] int WriteSigmfData(OutputChannel& out, const OutputWork& work);
[[nodiscard]] int WriteSigmfMeta(OutputChannel& out, const OutputWork& work);
