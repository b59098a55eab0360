// The WAVE recording: a 132-byte WAVE_FORMAT_EXTENSIBLE header (chunks
// "fmt ", "fact", "inf1", "data") followed by the buffer's 2N binary32
// elements, two channels per frame, bit patterns unchanged.
#pragma once

#include <cstddef>

#include "common/types.h"
#include "output/output_write.h"
#include "system/channel.h"

constexpr size_t kRecordingHeaderCapacity = 256;

// Header bytes other than the padded info text.
constexpr size_t kRecordingHeaderFixedSize = 88;

// The longest info text a header can carry once padded.
constexpr size_t kInfoTextCapacity = kRecordingHeaderCapacity - kRecordingHeaderFixedSize;

// Every byte ahead of the samples.
struct RecordingHeader {
  unsigned char bytes[kRecordingHeaderCapacity];
  size_t length = 0;
};

// Builds the header from the program's constants, echoing the info chunk and
// then the whole header to console, each followed by "*" and CR LF.
RecordingHeader BuildRecordingHeader(OutputChannel& console);

// Builds a header around an arbitrary info text of `length` bytes (any byte
// values): the text is padded with zero bytes to K, the next multiple of
// four, and the header is 88 + K bytes. Echoes as BuildRecordingHeader does.
// A text that would not fit once padded gives an empty header and no echo.
RecordingHeader AssembleRecordingHeader(const void* infoText, size_t length,
                                        OutputChannel& console);

// The recording's write function: echoes the info chunk and the header on
// work.console (BuildRecordingHeader), then prints the header and the 2N
// elements of *work.signal to out. The run calls it once out's file exists.
[[nodiscard]] int WriteRecording(OutputChannel& out, const OutputWork& work);
