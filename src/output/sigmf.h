// The recording as a SigMF pair for SDR tools: <base>.sigmf-data holds the
// recording's samples alone (interleaved little-endian binary32, I then Q,
// exactly the bytes of its data chunk) and <base>.sigmf-meta describes them
// in JSON: the sample type, the exact sample rate and the UTC time of the
// first sample.
#pragma once

#include <cstddef>

#include "common/types.h"
#include "system/output_file.h"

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

// Each writes its file completely under a temporary name for `name`,
// flushed and closed, for PlaceOutputFiles to put in place. Returns 0 or the
// errno of the failure (EOVERFLOW for a meta text of length 0); on failure
// nothing is left of it.
[[nodiscard]] int CompleteSigmfData(const char* name, const ComplexBuffer& buffer, OutputFile& file);
[[nodiscard]] int CompleteSigmfMeta(const char* name, const SigmfMetaText& meta, OutputFile& file);
